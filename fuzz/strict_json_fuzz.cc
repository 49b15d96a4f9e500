// The broker's strict JSON records. The first input byte picks the member
// asked for (a string or a boolean); an accepted text is valid JSON: an
// object that names that member exactly once and holds the answered value
// there, or the positional form, an array of that value alone.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/single_member_json.h"
#include "json_member_count.h"
#include "property_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool want_string = data[0] % 2 == 0;
  const std::string_view key = want_string ? "document_id" : "enabled";
  const auto kind = want_string ? webframe::Json::value_t::string : webframe::Json::value_t::boolean;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  auto member = tavrin::read_single_member(text, key, kind);
  if (!member) return 0;

  FUZZ_CHECK(member->type() == kind);
  auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  FUZZ_CHECK(!value.is_discarded());
  if (value.is_array()) {
    // The record's positional form: its one member alone.
    FUZZ_CHECK(value.size() == 1 && value[0] == *member);
    return 0;
  }
  FUZZ_CHECK(value.is_object());
  FUZZ_CHECK(fuzzing::count_top_level_member(text, key) == 1u);
  FUZZ_CHECK(value.at(std::string(key)) == *member);
  return 0;
}
