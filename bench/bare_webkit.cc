/*
 * Scans GTK's top-level windows for one whose title matches exactly and whose single child is a
 * WebKit view, returning the first such view or null.
 */
#include "bare_webkit.h"

#include <cstring>

namespace tavrin::bench {

WebKitWebView* find_web_view(const char* title) {
  WebKitWebView* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item && !found; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    const char* shown = gtk_window_get_title(window);
    // Untitled windows are skipped, since strcmp cannot take null.
    if (!shown || std::strcmp(shown, title) != 0) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    if (child && WEBKIT_IS_WEB_VIEW(child)) found = WEBKIT_WEB_VIEW(child);
  }
  g_list_free(toplevels);
  return found;
}

}  // namespace tavrin::bench
