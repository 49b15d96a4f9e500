/*
 * Converts a path's native bytes to UTF-8 through GLib, then frees GLib's copy.
 */
#include "path_text.h"

#include <glib.h>

namespace tavrin {

std::string lossy_path_text(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string text(valid);
  g_free(valid);
  return text;
}

}  // namespace tavrin
