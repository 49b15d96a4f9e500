#include "main_window.h"

#include "app_config.h"

namespace tavrin {

// Looks the window up by its label each time, so the result follows windows being created or
// closed.
webframe::WindowHandle get_main_window(const webframe::AppHandle& app) { return app.get_window(kMainWindowLabel); }

void apply_theme_background(const webframe::WindowHandle& window) {
  auto theme = window->theme();
  bool light = theme.ok() && theme.value() == webframe::Theme::Light;
  // Only a successfully read light theme gives white; dark, unknown and a failed theme query all
  // give near-black.
  webframe::Color color = light ? webframe::Color{255, 255, 255, 255} : webframe::Color{10, 10, 10, 255};
  // The webview is painted only when the window itself accepted the colour; both results are
  // otherwise discarded.
  if (window->set_background_color(color).ok()) (void)window->set_webview_background_color(color);
}

}  // namespace tavrin
