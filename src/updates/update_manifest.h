// The simple version manifest on the maker's web site, and what both update
// checks answer the page.
//
// The manifest is a JSON object; each key counts only when its value is a
// string: `version` (required), `url` (the download page), `notes` and
// `notes_de` (German notes). Nothing in it is signed or compared here.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "webframe/invocation.h"
#include "webframe/json.h"

namespace tavrin {

// Replaces the manifest's address when set (an empty value too).
inline constexpr const char* kUpdateManifestVariable = "TAVRIN_UPDATE_URL";
inline constexpr std::string_view kDefaultUpdateManifestUrl = "https://tavrin.app/version.json";
// The download page offered when the manifest names none.
inline constexpr std::string_view kDefaultDownloadPage = "https://tavrin.app/#download";
inline constexpr std::chrono::milliseconds kUpdateManifestTimeout{5000};

// What an update check answers: the JSON object {version, url, notes} in this
// key order, `url` only when set, `notes` null when none.
struct NativeUpdateInfo {
  std::string version;
  std::optional<std::string> url;
  std::optional<std::string> notes;
};

// The answer for a check: the object, or null when nothing was found.
webframe::Answer update_info_answer(const std::optional<NativeUpdateInfo>& info);

// The notes for `language`: for a German language (its first two bytes are
// exactly "de") the manifest's `notes_de` when it is a string, else none;
// for any other language, or none, `default_notes`.
std::optional<std::string> localized_notes(const webframe::Json& manifest, std::optional<std::string> default_notes,
                                           const std::optional<std::string>& language);

// The manifest's address: TAVRIN_UPDATE_URL as it stands when set, else the
// default. Read anew on every call.
std::string update_manifest_address();

// What the manifest `body` offers; none when it is not a JSON object or its
// `version` is not a string.
std::optional<NativeUpdateInfo> read_update_manifest(std::string_view body,
                                                     const std::optional<std::string>& language);

// Fetches the manifest (a fresh client, `timeout` for the whole request) and
// answers what it offers; none when the request fails, the status is not
// 2xx, the body is not a JSON object or its `version` is not a string.
std::optional<NativeUpdateInfo> fetch_update_manifest(const std::optional<std::string>& language,
                                                      std::chrono::milliseconds timeout = kUpdateManifestTimeout);

}  // namespace tavrin
