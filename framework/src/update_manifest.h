// The updater's reading of an update manifest (see webframe/updater.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "webframe/json.h"
#include "webframe/semver.h"
#include "webframe/status.h"

namespace webframe {

// What a manifest offers this build.
struct UpdateOffer {
  std::string version;  // the manifest's version text, as it stands
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string download_url;
  std::string signature;
  Json manifest;  // the whole manifest
};

// The offer in the manifest `body` that `endpoint` answered with: none when
// its version is not newer than `current`, else the entry for the platform
// `target`. Fails with the reason when the body is no manifest, its version
// is missing or invalid, or a newer version has no entry for `target`.
ErrorOr<std::optional<UpdateOffer>> read_update_manifest(std::string_view endpoint, std::string_view body,
                                                         const SemVer& current, std::string_view target);

}  // namespace webframe
