// The stand-in's JSON request bodies: read as the router reads them, then
// through the member checks the routes share. Whatever a check accepts has
// the promised type, a threshold is a finite number from 0 to 1 whether it
// came as a number or as text, and a PII type list holds known types once.
#include <httplib.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "core/pii_types.h"
#include "core/threshold.h"
#include "http/router.h"
#include "property_check.h"
#include "routes/route_helpers.h"

namespace {

using devbackend::Json;

bool is_threshold(double value) { return std::isfinite(value) && value >= 0.0 && value <= 1.0; }

void check_member(const Json& body, const char* key) {
  if (auto text = devbackend::StringMember(body, key); text.ok()) FUZZ_CHECK(body.at(key) == text.value());
  if (auto flag = devbackend::BoolMember(body, key); flag.ok()) FUZZ_CHECK(body.at(key) == flag.value());
  if (auto threshold = devbackend::ThresholdMember(body, key); threshold.ok())
    FUZZ_CHECK(is_threshold(threshold.value()));
  if (auto threshold = devbackend::OptionalThresholdMember(body, key); threshold.ok() && threshold.value())
    FUZZ_CHECK(is_threshold(*threshold.value()));
  if (auto types = devbackend::PiiTypeList(body, key); types.ok()) {
    std::set<std::string> seen;
    for (const auto& type : types.value()) {
      FUZZ_CHECK(devbackend::IsPiiType(type));
      FUZZ_CHECK(seen.insert(type).second);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  httplib::Request http;
  http.body.assign(reinterpret_cast<const char*>(data), size);
  const devbackend::ApiRequest request(http, {});
  auto body = request.JsonObject();
  if (!body.ok()) return 0;
  FUZZ_CHECK(body.value().is_object());

  for (const char* key : {"threshold", "default_threshold", "pii_types", "name", "enabled"})
    check_member(body.value(), key);
  for (const auto& [key, value] : body.value().items()) {
    check_member(body.value(), key.c_str());
    if (auto threshold = devbackend::ParseThreshold(value)) FUZZ_CHECK(is_threshold(*threshold));
  }
  return 0;
}
