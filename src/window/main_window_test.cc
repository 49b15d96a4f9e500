/*
 * Tests the main window helpers against a `ManagedOrigin` and a `FakeApp` window. It covers the
 * rebuild URL, including after a poisoned lock, the recipe's URL, the theme background table and
 * the second-start focus.
 */
#include "window/main_window.h"

#include <gtest/gtest.h>

#include "webframe/testing/fake_app.h"

namespace tavrin {
namespace {

using webframe::Theme;
using webframe::testing::FakeApp;

TEST(MainWindowTest, RebuildUrlFollowsTheStoredEndpoint) {
  ManagedOrigin origin;
  EXPECT_EQ(main_window_url(origin), "index.html");
  **origin.endpoint->lock() = BackendEndpoint{"id", 51234};
  EXPECT_EQ(main_window_url(origin), "http://127.0.0.1:51234");
  // Panicking while holding the lock poisons it. After that, the boot page is returned even though
  // a port is still stored.
  EXPECT_ANY_THROW({
    auto held = origin.endpoint->lock();
    webframe::panic("launcher failed");
  });
  EXPECT_EQ(main_window_url(origin), "index.html");
}

// The recipe's other settings are checked through the configured main window,
// which is built from it.
TEST(MainWindowTest, RecipeKeepsTheCallersUrl) {
  auto recipe = main_window_recipe("http://127.0.0.1:51234");
  EXPECT_EQ(recipe.label, "main");
  EXPECT_EQ(recipe.url, "http://127.0.0.1:51234");
}

TEST(MainWindowTest, ThemeBackground) {
  struct Case {
    std::optional<Theme> theme;  // none: the theme cannot be read
    bool window_colour_fails;
    std::optional<webframe::Color> window, webview;
  };
  const Case cases[] = {
      {Theme::Light, false, kLightBackground, kLightBackground},
      {Theme::Dark, false, kDarkBackground, kDarkBackground},
      {std::nullopt, false, kDarkBackground, kDarkBackground},
      // The webview follows only a window that took the colour.
      {Theme::Light, true, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    FakeApp app;
    auto& window = app.add_window("main", "app://localhost/index.html");
    window.set_theme(c.theme);
    // A refused window colour means neither colour is set, so both backgrounds stay empty.
    if (c.window_colour_fails) window.fail_background("refused");
    apply_theme_background(app.handle().get_window("main"));
    EXPECT_EQ(window.background(), c.window);
    EXPECT_EQ(window.webview_background(), c.webview);
  }
}

TEST(MainWindowTest, SecondStartRestoresAndFocusesTheMainWindow) {
  FakeApp app;
  // With no main window yet, the call does nothing, and its arguments are ignored.
  focus_existing_instance(app.handle(), {"tavrin", "--x"}, "/tmp");  // no window: nothing happens
  auto& window = app.add_window("main", "app://localhost/index.html");
  window.set_minimized(true);
  focus_existing_instance(app.handle(), {"tavrin"}, "/");
  EXPECT_FALSE(window.minimized());
  EXPECT_EQ(window.focus_count(), 1);
  // Focusing restores and focuses the window but never shows it.
  EXPECT_EQ(window.show_count(), 0) << "a hidden window is not shown";
}

}  // namespace
}  // namespace tavrin
