// The engine self-check's answer: an accepted answer's canonical form is
// compact JSON that reads back to itself, with every expected engine in
// order and everything "ok".
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "property_check.h"
#include "supervision/packaged_self_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto canonical = tavrin::canonical_self_check_answer(text);
  if (!canonical) return 0;

  FUZZ_CHECK(tavrin::canonical_self_check_answer(*canonical) == canonical);
  auto value = nlohmann::json::parse(*canonical, nullptr, /*allow_exceptions=*/false);
  FUZZ_CHECK(value.is_object() && value.dump() == *canonical);
  FUZZ_CHECK(value.size() == 2 && value["status"] == "ok");
  const auto& engines = value["engines"];
  FUZZ_CHECK(engines.is_array() && engines.size() == tavrin::kExpectedEngines.size());
  for (size_t i = 0; i < engines.size(); ++i) {
    FUZZ_CHECK(engines[i].size() == 2 && engines[i]["engine"] == tavrin::kExpectedEngines[i]);
    FUZZ_CHECK(engines[i]["status"] == "ok");
  }
  return 0;
}
