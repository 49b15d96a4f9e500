#include "core/data_dir.h"

#include <cstdlib>
#include <system_error>

#include "core/text.h"

namespace devbackend {

std::filesystem::path ResolveDataDir(
    const std::function<std::optional<std::string>(const char*)>& getenv,
    const std::filesystem::path& current_dir) {
  const auto usable = [&](const char* name) -> std::optional<std::string> {
    auto value = getenv(name);
    // A value that is not valid UTF-8 counts as unset, so the next source is tried.
    if (!value || !IsValidUtf8(*value)) return std::nullopt;
    return value;
  };
  if (auto configured = usable("TAVRIN_DATA_DIR")) {
    const std::string trimmed = TrimUnicodeSpace(*configured);
    if (!trimmed.empty()) {
      const std::filesystem::path p(trimmed);
      return p.is_absolute() ? p : current_dir / p;
    }
  }
  std::filesystem::path home(".");
  if (auto h = usable("HOME")) {
    home = *h;
  } else if (auto u = usable("USERPROFILE")) {
    home = *u;
  }
  return home / ".tavrin";
}

std::filesystem::path ResolveDataDir() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  // The non-throwing current_path is used; if it fails, a relative data directory is joined to "."
  // instead.
  if (ec) cwd = ".";
  return ResolveDataDir(
      [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string(v);
      },
      cwd);
}

}  // namespace devbackend
