// The native updater's manifest, read for an application at 1.0.8 on this
// platform: an offer is for a newer valid version and carries exactly the
// platform entry's address and signature; "nothing newer" is for a valid
// version that is not newer; everything else is refused.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "property_check.h"
#include "update_manifest.h"
#include "webframe/minisign.h"
#include "webframe/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const webframe::SemVer kCurrent = webframe::SemVer::parse("1.0.8").value();
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::string_view target = webframe::update_target();

  auto read = webframe::read_update_manifest("https://updates.example/latest.json", body, kCurrent, target);
  auto manifest = webframe::Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (read.is_error()) return 0;

  FUZZ_CHECK(manifest.is_object() && manifest["version"].is_string());
  auto version = webframe::SemVer::parse(manifest["version"].get<std::string>());
  FUZZ_CHECK(version.ok());
  if (!read.value()) {
    FUZZ_CHECK(version.value() <= kCurrent);
    return 0;
  }
  const webframe::UpdateOffer& offer = *read.value();
  FUZZ_CHECK(version.value() > kCurrent);
  FUZZ_CHECK(manifest["version"] == offer.version);
  const auto& entry = manifest["platforms"][std::string(target)];
  FUZZ_CHECK(entry["url"] == offer.download_url && entry["signature"] == offer.signature);
  FUZZ_CHECK(offer.manifest == manifest);
  // What installing does first with the offer; it must not crash either.
  (void)webframe::MinisignSignature::from_base64(offer.signature);
  return 0;
}
