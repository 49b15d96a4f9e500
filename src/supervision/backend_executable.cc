/*
 * Builds the ordered list of places the backend executable may be, picks one, and offers two
 * helpers for explaining a missing binary: listing a folder's entry names and writing them as a
 * quoted, escaped list. `backend_candidates` feeds `choose_backend_executable`, which tests each
 * path with `metadata_readable`, while `list_dir_names` feeds `format_name_list`. The filesystem
 * calls use `std::error_code` overloads, so a failed check or listing shows up as a result instead
 * of a thrown exception.
 */
#include "supervision/backend_executable.h"

#include <cstdio>

#include "base/utf8.h"

namespace tavrin {

std::vector<std::filesystem::path> backend_candidates(const std::optional<std::filesystem::path>& resource_dir,
                                                      const std::optional<std::string>& appdir,
                                                      const std::optional<std::filesystem::path>& host_executable) {
  const std::filesystem::path name(kBackendExecutableName);
  std::vector<std::filesystem::path> candidates;
  if (resource_dir) candidates.push_back(*resource_dir / "backend" / name);
  // An APPDIR that is not valid UTF-8 drops this candidate. An empty one still yields the relative
  // path "usr/lib/Tavrin/backend/tavrin-backend".
  if (appdir && is_valid_utf8(*appdir)) candidates.push_back(std::filesystem::path(*appdir) / "usr/lib/Tavrin/backend" / name);
  // A bare name such as "tavrin" has no parent path, so nothing is derived from it.
  // "/opt/tavrin/tavrin" gives "/opt/tavrin/../lib/...", left unnormalised.
  if (host_executable && host_executable->has_parent_path())
    candidates.push_back(host_executable->parent_path() / "../lib/Tavrin/backend" / name);
  return candidates;
}

std::filesystem::path choose_backend_executable(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& candidate : candidates)
    if (metadata_readable(candidate)) return candidate;
  // When no candidate exists, the most preferred path is still returned, so the caller's
  // missing-binary lines name that place.
  if (!candidates.empty()) return candidates.front();
  return std::filesystem::path(kBackendExecutableName);
}

bool metadata_readable(const std::filesystem::path& path) {
  std::error_code error;
  // Any failure to look the path up, such as a missing file or a denied permission, reads as false
  // instead of throwing.
  return std::filesystem::exists(path, error);
}

std::optional<std::vector<std::string>> list_dir_names(const std::filesystem::path& folder, std::string& error) {
  std::error_code code;
  std::filesystem::directory_iterator entries(folder, code);
  if (code) {
    error = code.message();
    return std::nullopt;
  }
  std::vector<std::string> names;
  // A failure partway through the listing stops it and returns the names gathered so far, not an
  // error.
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(code)) {
    if (code) break;
    names.push_back(utf8_lossy(it->path().filename().string()));
  }
  return names;
}

std::string format_name_list(const std::vector<std::string>& names) {
  std::string text = "[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += '"';
    for (char c : names[i]) {
      switch (c) {
        case '"': text += "\\\""; break;
        case '\\': text += "\\\\"; break;
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        case '\t': text += "\\t"; break;
        default:
          if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
            text += escaped;
          } else {
            text += c;
          }
      }
    }
    text += '"';
  }
  return text + "]";
}


}  // namespace tavrin
