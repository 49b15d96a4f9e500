/*
 * Keeps an open-document id as the pending intent on the calling thread, then posts its delivery
 * to the main thread. There the main window is brought forward, or rebuilt when it is gone, and
 * the event with the id is emitted. Rebuilding logs both its success and its failure.
 */
#include "integration_broker/open_document_intent.h"

#include "state/app_state.h"
#include "storage/host_log.h"
#include "window/main_window.h"

namespace tavrin {
namespace {

using webframe::AppHandle;
using webframe::WindowHandle;

void rebuild_main_window(const AppHandle& app) {
  // The URL comes from the managed origin's current state; the theme background is applied only to
  // a window that was actually built.
  auto built = app.build_window(main_window_recipe(main_window_url(app.state<ManagedOrigin>())));
  if (built.is_error()) {
    host_log("Failed to recreate the main window for an integration intent: " + built.error().message());
    return;
  }
  apply_theme_background(built.value());
  host_log("Main window recreated for an integration open-document intent");
}

}  // namespace

webframe::Status request_open_document(const AppHandle& app, std::string document_id) {
  // The id is stored as a copy because document_id is moved into the posted task on the next line.
  if (auto pending = app.state<PendingIntegrationIntent>().lock()) **pending = document_id;
  return app.run_on_main([app, id = std::move(document_id)] { deliver_open_document_intent(app, id); });
}

void deliver_open_document_intent(const AppHandle& app, const std::string& document_id) {
  // Results of the window calls are ignored, and the event below goes out whether the window came
  // forward or had to be rebuilt.
  if (WindowHandle window = get_main_window(app)) {
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
  } else {
    rebuild_main_window(app);
  }
  app.emit(kOpenDocumentEvent, webframe::Json{{"document_id", document_id}});
}

}  // namespace tavrin
