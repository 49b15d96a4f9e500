// Opening URLs and paths with GIO's default applications. GIO finds the
// handler registered for the URI scheme (or the file's type) and starts it
// with the URI as one argument; no shell is involved.
#include <gtk/gtk.h>

#include "webframe/opener.h"

namespace webframe::gtk {
namespace {

Status launch(const char* uri) {
  // The display's launch context gives the started program its start-up
  // notification and focus.
  GdkDisplay* display = gdk_display_get_default();
  GdkAppLaunchContext* context = display ? gdk_display_get_app_launch_context(display) : nullptr;
  GError* error = nullptr;
  gboolean launched = g_app_info_launch_default_for_uri(uri, context ? G_APP_LAUNCH_CONTEXT(context) : nullptr, &error);
  if (context) g_object_unref(context);
  if (launched) return {};
  Error failure(error ? error->message : "no application could open it");
  if (error) g_error_free(error);
  return failure;
}

class GioOpener : public OpenerBackend {
 public:
  Status open_url(std::string_view url) override { return launch(std::string(url).c_str()); }

  Status open_path(const std::filesystem::path& path) override {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (!uri) {
      Error failure(error->message);
      g_error_free(error);
      return failure;
    }
    Status opened = launch(uri);
    g_free(uri);
    return opened;
  }
};

}  // namespace
}  // namespace webframe::gtk

namespace webframe {

std::shared_ptr<OpenerPlugin> opener_plugin() {
  return std::make_shared<OpenerPlugin>(std::make_shared<gtk::GioOpener>());
}

}  // namespace webframe
