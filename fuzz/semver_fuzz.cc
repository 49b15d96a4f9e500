// SemVer: an accepted version text is its own serialisation, and precedence
// is a consistent order. Input: two version texts separated by a line feed.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "property_check.h"
#include "webframe/semver.h"

namespace {

using webframe::SemVer;

std::strong_ordering reversed(std::strong_ordering order) { return 0 <=> order; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string_view first = input.substr(0, split);
  const std::string_view second = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  auto a = SemVer::parse(first);
  auto b = SemVer::parse(second);
  for (const auto* parsed : {&a, &b}) {
    if (!parsed->ok()) continue;
    const SemVer& version = parsed->value();
    FUZZ_CHECK(version.to_string() == (parsed == &a ? first : second));
    FUZZ_CHECK((version <=> version) == 0);
  }
  if (!a.ok() || !b.ok()) return 0;

  const SemVer& x = a.value();
  const SemVer& y = b.value();
  FUZZ_CHECK((x <=> y) == reversed(y <=> x));
  FUZZ_CHECK((x == y) == ((x <=> y) == 0));
  // Build metadata never takes part in precedence.
  SemVer x_without_build = x;
  x_without_build.build_metadata.clear();
  FUZZ_CHECK((x_without_build <=> y) == (x <=> y));
  return 0;
}
