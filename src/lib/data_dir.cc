/*
 * Works out the host's data directory and trims Unicode white space from text. An environment
 * value is used only when it is valid UTF-8. TAVRIN_DATA_DIR, after trimming, wins; a relative
 * value is joined onto the working directory. Otherwise ".tavrin" is placed under HOME, then
 * USERPROFILE, then ".". data_dir() resolves this once from the real environment and caches the
 * result for the life of the process.
 */
#include "data_dir.h"

#include <glib.h>

#include <cstdlib>
#include <system_error>

namespace tavrin {
namespace {

constexpr const char* kDataDirVariable = "TAVRIN_DATA_DIR";
constexpr const char* kDataDirName = ".tavrin";

std::optional<std::string> unicode_env(const EnvLookup& env, const char* name) {
  auto value = env(name);
  // A value that is not valid UTF-8 is treated as unset, so the next fallback applies.
  if (!value || !g_utf8_validate(value->data(), static_cast<gssize>(value->size()), nullptr)) return std::nullopt;
  return value;
}

// The White_Space property of Unicode.
bool is_unicode_space(gunichar c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string trim_unicode_space(const std::string& text) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end && is_unicode_space(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* last = g_utf8_find_prev_char(begin, end);
    // A null result means no character start was found before end, so trimming stops.
    if (!last || !is_unicode_space(g_utf8_get_char(last))) break;
    end = last;
  }
  return std::string(begin, end);
}

std::filesystem::path resolve_data_dir(const EnvLookup& env, const std::optional<std::filesystem::path>& cwd) {
  if (auto configured = unicode_env(env, kDataDirVariable)) {
    std::string trimmed = trim_unicode_space(*configured);
    // A value made only of white space falls through to the home-based default.
    if (!trimmed.empty()) {
      std::filesystem::path path(trimmed);
      if (path.is_absolute()) return path;
      // Without a known working directory, "." is used; for example "data" with cwd /work gives
      // /work/data.
      return cwd.value_or(".") / path;
    }
  }
  std::filesystem::path home(".");
  if (auto value = unicode_env(env, "HOME"))
    home = *value;
  else if (auto profile = unicode_env(env, "USERPROFILE"))
    home = *profile;
  // For example HOME=/home/u gives /home/u/.tavrin.
  return home / kDataDirName;
}

const std::filesystem::path& data_dir() {
  // Resolved on first use only, so environment changes made afterwards have no effect.
  static const std::filesystem::path resolved = [] {
    std::error_code error;
    std::filesystem::path cwd = std::filesystem::current_path(error);
    return resolve_data_dir(
        [](const char* name) -> std::optional<std::string> {
          const char* value = std::getenv(name);
          if (!value) return std::nullopt;
          return std::string(value);
        },
        error ? std::nullopt : std::optional(cwd));
  }();
  return resolved;
}

}  // namespace tavrin
