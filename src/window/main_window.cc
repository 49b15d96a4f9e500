/*
 * Looks up the main window by its label and builds its recipe. It also picks the URL a rebuilt
 * main window opens on, sets the background from the desktop theme, and focuses the existing
 * window on a second start. Each function returns or acts quietly on failure.
 */
#include "window/main_window.h"

#include "state/origin_guards.h"
#include "webframe/url.h"
#include "window/app_config.h"

namespace tavrin {

webframe::WindowHandle get_main_window(const webframe::AppHandle& app) { return app.get_window(kMainWindowLabel); }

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

std::string backend_origin_url(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

std::string main_window_url(const ManagedOrigin& origin) {
  std::optional<uint16_t> port = read_origin(origin).port;
  // No stored port, including when the lock is poisoned, means the window opens on the embedded
  // boot page.
  if (!port) return kBootPage;
  std::string url = backend_origin_url(*port);
  // If the built address does not parse, the window falls back to the boot page.
  if (webframe::Url::parse(url).is_error()) return kBootPage;
  return url;
}

void apply_theme_background(const webframe::WindowHandle& window) {
  auto theme = window->theme();
  // The background is light only when the theme was read and is Light. A read error or a Dark
  // theme gives the dark colour.
  webframe::Color color = theme.ok() && theme.value() == webframe::Theme::Light ? kLightBackground : kDarkBackground;
  // The webview is recoloured only after the window accepted the colour, so the two never
  // disagree.
  if (window->set_background_color(color).ok()) (void)window->set_webview_background_color(color);
}

void focus_existing_instance(const webframe::AppHandle& app, const std::vector<std::string>&, const std::string&) {
  webframe::WindowHandle window = get_main_window(app);
  if (!window) return;
  (void)window->unminimize();
  (void)window->set_focus();
}

}  // namespace tavrin
