#include "desktop_commands/export_name.h"

#include <sys/stat.h>

#include "base/unicode_whitespace.h"

namespace tavrin {
namespace {

constexpr size_t kMaxNameBytes = 200;

bool has_metadata(const std::filesystem::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// Characters file systems or shells treat specially: C0 and C1 controls, DEL
// and " * : < > ? |.
bool is_replaced(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == U'"' || c == U'*' || c == U':' || c == U'<' || c == U'>' ||
         c == U'?' || c == U'|';
}

// The code point starting at `text[i]` (valid UTF-8) and its length.
char32_t decode(std::string_view text, size_t i, size_t& length) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (i + length > text.size()) {
    length = 1;
    return lead;
  }
  char32_t c = lead & (0xFF >> (length + 1));
  for (size_t k = 1; k < length; ++k) c = (c << 6) | (byte(k) & 0x3F);
  return c;
}

// A name of nothing but blanks and dots names no usable file (" . . " leaves
// " ." after the rules above).
bool is_blanks_and_dots(std::string_view name) {
  for (;;) {
    std::string_view trimmed = trim_unicode_whitespace(name);
    size_t dots = trimmed.find_first_not_of('.');
    if (dots == std::string_view::npos) return true;
    if (dots == 0 && trimmed.size() == name.size()) return false;
    name = trimmed.substr(dots);
  }
}

}  // namespace

webframe::ErrorOr<std::string> safe_export_name(std::string_view proposed) {
  size_t separator = proposed.find_last_of("/\\");
  std::string_view name = separator == std::string_view::npos ? proposed : proposed.substr(separator + 1);
  name = trim_unicode_whitespace(name);
  // Leading dots would hide the file; trailing ones stay.
  while (name.starts_with('.')) name.remove_prefix(1);
  if (is_blanks_and_dots(name) || name.size() > kMaxNameBytes) return webframe::Error("the artifact name is not usable");
  std::string safe;
  for (size_t i = 0; i < name.size();) {
    size_t length = 1;
    char32_t c = decode(name, i, length);
    if (is_replaced(c))
      safe.push_back('_');
    else
      safe.append(name.substr(i, length));
    i += length;
  }
  return safe;
}

std::string preset_export_name(const std::filesystem::path& folder, const std::string& safe_name) {
  if (!has_metadata(folder / safe_name)) return safe_name;
  size_t dot = safe_name.rfind('.');
  std::string stem = dot == std::string::npos ? safe_name : safe_name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : safe_name.substr(dot);
  for (int n = 1; n <= 9999; ++n) {
    std::string numbered = stem + " (" + std::to_string(n) + ")" + extension;
    if (!has_metadata(folder / numbered)) return numbered;
  }
  return safe_name;
}

}  // namespace tavrin
