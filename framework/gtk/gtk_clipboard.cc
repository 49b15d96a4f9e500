// The system clipboard through GTK 3 (the CLIPBOARD selection).
#include <gtk/gtk.h>

#include "webframe/clipboard.h"

namespace webframe::gtk {
namespace {

class GtkClipboardBackend : public ClipboardBackend {
 public:
  Status connect() override {
    GdkDisplay* display = gdk_display_get_default();
    clipboard_ = display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
    if (!clipboard_) return Error("the system clipboard is not available");
    return {};
  }

  Status write_text(std::string_view text) override {
    gtk_clipboard_set_text(clipboard_, text.data(), static_cast<gint>(text.size()));
    // Lets a clipboard manager keep the text once the application has ended.
    gtk_clipboard_set_can_store(clipboard_, nullptr, 0);
    return {};
  }

 private:
  GtkClipboard* clipboard_ = nullptr;
};

}  // namespace
}  // namespace webframe::gtk

namespace webframe {

std::shared_ptr<ClipboardPlugin> clipboard_plugin() {
  return std::make_shared<ClipboardPlugin>(std::make_shared<gtk::GtkClipboardBackend>());
}

}  // namespace webframe
