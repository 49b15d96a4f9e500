/*
 * Decides what counts as a document: an extension from the fixed list, a page's requested
 * extensions normalized against it, and the name and file-type rules a candidate must pass.
 * `normalize_extensions` produces the lists that `is_supported_document` and the dialog filters
 * use. `extension_of` serves both the candidate test and `check_document`.
 */
#include "desktop_commands/document_types.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/unicode_whitespace.h"
#include "base/utf8.h"

namespace tavrin {

bool is_document_extension(std::string_view lower) {
  // The comparison is exact, so callers must lower-case first.
  return std::find(std::begin(kDocumentExtensions), std::end(kDocumentExtensions), lower) !=
         std::end(kDocumentExtensions);
}

std::string ascii_lowercase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

webframe::ErrorOr<std::vector<std::string>> normalize_extensions(const std::vector<std::string>& requested) {
  std::vector<std::string> normalized;
  for (const std::string& entry : requested) {
    std::string_view trimmed = trim_unicode_whitespace(entry);
    // Blanks after the dots stay: ". pdf" is no extension.
    while (trimmed.starts_with('.')) trimmed.remove_prefix(1);
    std::string extension = ascii_lowercase(trimmed);
    if (!is_document_extension(extension)) return webframe::Error("unsupported document extension");
    // Repeats are found after normalizing, so " .PDF" and "pdf" count as one.
    if (std::find(normalized.begin(), normalized.end(), extension) == normalized.end())
      normalized.push_back(std::move(extension));
  }
  if (normalized.empty()) return webframe::Error("at least one document extension is required");
  return normalized;
}

std::optional<std::string> extension_of(const std::filesystem::path& name) {
  std::string text = name.filename().string();
  size_t dot = text.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return text.substr(dot + 1);
}

bool is_supported_document(const std::filesystem::path& path, const std::vector<std::string>& extensions) {
  std::string name = path.filename().string();
  if (name.empty() || !is_valid_utf8(name)) return false;
  if (name.starts_with('.') || name.starts_with("~$")) return false;
  auto extension = extension_of(path);
  if (!extension) return false;
  std::string lower = ascii_lowercase(*extension);
  bool listed = std::any_of(extensions.begin(), extensions.end(),
                            [&](const std::string& wanted) { return ascii_lowercase(wanted) == lower; });
  if (!listed) return false;
  struct stat info;
  // The lstat runs last, after the name tests have passed.
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace tavrin
