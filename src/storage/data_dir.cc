/*
 * Resolves the per-user data directory from an injectable environment lookup and an optional
 * working directory. data_dir caches the result for the real process in a function-local static.
 */
#include "storage/data_dir.h"

#include <string>
#include <system_error>

#include "base/unicode_whitespace.h"

namespace tavrin {
namespace {

constexpr const char* kDataDirVariable = "TAVRIN_DATA_DIR";
constexpr const char* kDataDirName = ".tavrin";

}  // namespace

std::filesystem::path resolve_data_dir(const EnvLookup& env, const std::optional<std::filesystem::path>& cwd) {
  if (auto configured = unicode_env(kDataDirVariable, env)) {
    // The value is trimmed before the emptiness check, so a blank value like " \t " falls through
    // to the home fallback, just as an empty one does.
    std::string trimmed(trim_unicode_whitespace(*configured));
    if (!trimmed.empty()) {
      std::filesystem::path path(trimmed);
      if (path.is_absolute()) return path;
      return cwd.value_or(".") / path;
    }
  }
  std::filesystem::path home(".");
  if (auto value = unicode_env("HOME", env))
    home = *value;
  else if (auto profile = unicode_env("USERPROFILE", env))
    home = *profile;
  // With HOME=/home/u this gives /home/u/.tavrin.
  return home / kDataDirName;
}

const std::filesystem::path& data_dir() {
  static const std::filesystem::path resolved = [] {
    std::error_code error;
    // If current_path fails, the working directory becomes unknown, and a relative TAVRIN_DATA_DIR
    // is then joined to "." instead of making resolution fail.
    std::filesystem::path cwd = std::filesystem::current_path(error);
    return resolve_data_dir(process_env, error ? std::nullopt : std::optional(cwd));
  }();
  return resolved;
}

}  // namespace tavrin
