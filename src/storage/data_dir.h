// The per-user data directory that the host shares with the backend.
#pragma once

#include <filesystem>
#include <optional>

#include "base/environment.h"

namespace tavrin {

// The data directory for the given environment and current directory (none:
// it cannot be determined):
//   - TAVRIN_DATA_DIR, trimmed of white space, when set, valid UTF-8 and not
//     empty: an absolute value as it is, a relative one joined to the current
//     directory (or "." when that is unknown);
//   - otherwise the home base (HOME, then USERPROFILE, each only when valid
//     UTF-8; else ".") joined with ".tavrin".
std::filesystem::path resolve_data_dir(const EnvLookup& env, const std::optional<std::filesystem::path>& cwd);

// The data directory of this process: resolved from the real environment on
// first use (concurrent first callers wait for the one resolution) and fixed
// afterwards. Never fails.
const std::filesystem::path& data_dir();

}  // namespace tavrin
