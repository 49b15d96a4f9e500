// The simple version manifest of the maker's web site. The first input byte
// picks the page's language (none, English, German); an accepted manifest is
// a JSON object whose `version` is a string, and the offer carries exactly its
// values (or the defaults), answered to the page as JSON in the promised key
// order.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "property_check.h"
#include "updates/update_manifest.h"

namespace {

std::optional<std::string> string_at(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::optional<std::string> kLanguages[] = {std::nullopt, "en-GB", "de-CH"};
  const auto& language = kLanguages[data[0] % 3];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

  auto info = tavrin::read_update_manifest(body, language);
  auto manifest = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  const bool offers = !manifest.is_discarded() && manifest.is_object() && string_at(manifest, "version");
  FUZZ_CHECK(info.has_value() == offers);
  if (!info) return 0;

  FUZZ_CHECK(info->version == *string_at(manifest, "version"));
  FUZZ_CHECK(info->url == string_at(manifest, "url").value_or(std::string(tavrin::kDefaultDownloadPage)));
  FUZZ_CHECK(info->notes == string_at(manifest, language == kLanguages[2] ? "notes_de" : "notes"));

  const std::string answer = tavrin::update_info_answer(info).text;
  auto read_back = nlohmann::ordered_json::parse(answer, nullptr, /*allow_exceptions=*/false);
  FUZZ_CHECK(read_back.is_object() && read_back.size() == 3);
  FUZZ_CHECK(read_back.begin().key() == "version" && read_back["version"] == info->version);
  return 0;
}
