/*
 * Opens a local file with the desktop's default application for its type through GIO.
 */
#include "system_opener.h"

#include <gio/gio.h>

namespace tavrin {

webframe::Status open_with_default_application(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  // The path is turned into a file URI, because the launch call takes a URI, not a path.
  gchar* uri = g_file_get_uri(file);
  g_object_unref(file);
  GError* error = nullptr;
  gboolean launched = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  if (launched) return {};
  // Without a GError message, a fixed text is returned; the GError is freed either way.
  std::string message = error && error->message ? error->message : "the file could not be opened";
  g_clear_error(&error);
  return webframe::Error(std::move(message));
}

}  // namespace tavrin
