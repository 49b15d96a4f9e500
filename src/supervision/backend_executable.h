// Where the backend executable is looked for.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

inline constexpr std::string_view kBackendExecutableName = "tavrin-backend";

// The places the backend may be, in order of preference; a place whose base
// is unknown is left out:
//   1. <resource_dir>/backend/tavrin-backend
//   2. <appdir>/usr/lib/Tavrin/backend/tavrin-backend (APPDIR, when set and
//      valid UTF-8; used as it is)
//   3. <folder of host_executable>/../lib/Tavrin/backend/tavrin-backend
std::vector<std::filesystem::path> backend_candidates(const std::optional<std::filesystem::path>& resource_dir,
                                                      const std::optional<std::string>& appdir,
                                                      const std::optional<std::filesystem::path>& host_executable);

// The first candidate that exists, else the first one, else the bare name
// (found through PATH when started).
std::filesystem::path choose_backend_executable(const std::vector<std::filesystem::path>& candidates);

// Whether `path` exists: its metadata (following links) can be read.
bool metadata_readable(const std::filesystem::path& path);

// The names in the folder listing `folder` (unreadable entries skipped, names
// that are not UTF-8 made readable with U+FFFD), for diagnostics; none when
// the folder cannot be opened, with `error` set.
std::optional<std::vector<std::string>> list_dir_names(const std::filesystem::path& folder, std::string& error);

// `names` as a list: ["a", "b \"c\""], with quotes, backslashes and control
// characters escaped.
std::string format_name_list(const std::vector<std::string>& names);

}  // namespace tavrin
