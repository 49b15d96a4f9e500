// The data directory the stand-in keeps its database in.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace devbackend {

// Resolves the data directory the way the host does, so that both use the
// same folder: TAVRIN_DATA_DIR (trimmed of Unicode white space; empty or not
// UTF-8 counts as unset; a relative
// value is joined to the current directory), else HOME, else USERPROFILE,
// else ".", joined with ".tavrin". `getenv` is injectable for tests.
std::filesystem::path ResolveDataDir(
    const std::function<std::optional<std::string>(const char*)>& getenv,
    const std::filesystem::path& current_dir);

// The same with the process environment and current directory.
std::filesystem::path ResolveDataDir();

}  // namespace devbackend
