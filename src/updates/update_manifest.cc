/*
 * Reads the plain version manifest and builds the answer that both update checks send to the page.
 * fetch_update_manifest resolves the address, fetches it with a fresh client and hands the body to
 * read_update_manifest, which builds a NativeUpdateInfo with localized_notes choosing the notes;
 * update_info_answer then serializes that for the page. Every failure along this path becomes an
 * empty result, never an error.
 */
#include "updates/update_manifest.h"

#include "base/environment.h"
#include "webframe/http_client.h"

namespace tavrin {
namespace {

// Wrong-typed values count as absent: "url":null and "notes":7 both give no value.
std::optional<std::string> string_member(const webframe::Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A case-sensitive byte prefix: "de-AT" and "de" count as German, "DE" does not.
bool is_german(const std::optional<std::string>& language) { return language && language->starts_with("de"); }

}  // namespace

webframe::Answer update_info_answer(const std::optional<NativeUpdateInfo>& info) {
  if (!info) return webframe::Answer::json(nullptr);
  // The page reads the keys in this order; the framework's JSON type sorts
  // them.
  nlohmann::ordered_json object;
  object["version"] = info->version;
  if (info->url) object["url"] = *info->url;
  // notes is always present, null when missing, while url is omitted when unset, as it is for
  // native checks.
  object["notes"] = info->notes ? nlohmann::ordered_json(*info->notes) : nlohmann::ordered_json(nullptr);
  // The replace handler substitutes invalid UTF-8 sequences instead of letting dump throw.
  return {webframe::Answer::Kind::Json, object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
          {}};
}

std::optional<std::string> localized_notes(const webframe::Json& manifest, std::optional<std::string> default_notes,
                                           const std::optional<std::string>& language) {
  if (!is_german(language)) return default_notes;
  // For a German language a non-object manifest gives no notes rather than falling back to
  // default_notes.
  if (!manifest.is_object()) return std::nullopt;
  return string_member(manifest, "notes_de");
}

std::string update_manifest_address() {
  // value_or applies only when the variable is unset; an empty value is kept, the fetch then fails
  // and the check answers null.
  return unicode_env(kUpdateManifestVariable).value_or(std::string(kDefaultUpdateManifestUrl));
}

std::optional<NativeUpdateInfo> fetch_update_manifest(const std::optional<std::string>& language,
                                                      std::chrono::milliseconds timeout) {
  const std::string address = update_manifest_address();
  webframe::HttpClientOptions options;
  options.timeout = timeout;
  auto client = webframe::HttpClient::create(std::move(options));
  if (client.is_error()) return std::nullopt;
  auto response = client.value().get(address);
  if (response.is_error()) return std::nullopt;
  // Any status outside 200 to 299, such as 404 or 500, gives no result.
  if (response.value().status < 200 || response.value().status > 299) return std::nullopt;
  return read_update_manifest(response.value().body, language);
}

std::optional<NativeUpdateInfo> read_update_manifest(std::string_view body,
                                                     const std::optional<std::string>& language) {
  // With exceptions off, parse returns a discarded value for invalid JSON instead of throwing.
  webframe::Json manifest = webframe::Json::parse(body, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return std::nullopt;
  auto version = string_member(manifest, "version");
  if (!version) return std::nullopt;
  NativeUpdateInfo info;
  info.version = std::move(*version);
  // An absent or non-string url falls back to kDefaultDownloadPage, so manifest answers always
  // carry a url.
  info.url = string_member(manifest, "url").value_or(std::string(kDefaultDownloadPage));
  info.notes = localized_notes(manifest, string_member(manifest, "notes"), language);
  return info;
}

}  // namespace tavrin
