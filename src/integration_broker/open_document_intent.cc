#include "open_document_intent.h"

#include "app_config.h"
#include "app_state.h"
#include "discovery_file.h"
#include "host_log.h"
#include "main_window.h"

namespace tavrin {
namespace {

using webframe::AppHandle;
using webframe::Color;
using webframe::WindowHandle;

constexpr Color kDarkBackground{10, 10, 10, 255};

// The main window as it is built at start-up, at `url`, with the dark
// background until the theme is known.
webframe::WindowRecipe main_window_recipe(std::string url) {
  webframe::WindowRecipe recipe;
  recipe.label = kMainWindowLabel;
  recipe.url = std::move(url);
  recipe.title = kProductName;
  recipe.inner_size = {1280, 800};
  recipe.min_inner_size = webframe::Size{1024, 600};
  recipe.center = true;
  recipe.window_background = kDarkBackground;
  recipe.webview_background = kDarkBackground;
  return recipe;
}

void rebuild_main_window(const AppHandle& app) {
  std::string url = "index.html";
  if (auto endpoint = backend_endpoint(app)) url = "http://127.0.0.1:" + std::to_string(endpoint->port);
  auto built = app.build_window(main_window_recipe(url));
  if (built.is_error()) {
    host_log("Failed to recreate the main window for an integration intent: " + built.error().message());
    return;
  }
  apply_theme_background(built.value());
  host_log("Main window recreated for an integration open-document intent");
}

}  // namespace

webframe::Status request_open_document(const AppHandle& app, std::string document_id) {
  if (auto pending = app.state<PendingIntegrationIntent>().lock()) **pending = document_id;
  return app.run_on_main([app, id = std::move(document_id)] { deliver_open_document_intent(app, id); });
}

void deliver_open_document_intent(const AppHandle& app, const std::string& document_id) {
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
