// The one main window: its lookup, the recipe for building it in code (the
// white-window self-heal, the integration broker), its theme background and
// the hand-over target of a second start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "webframe/app_handle.h"
#include "webframe/window.h"

namespace tavrin {

inline constexpr webframe::Color kDarkBackground{10, 10, 10, 255};
inline constexpr webframe::Color kLightBackground{255, 255, 255, 255};
// The embedded boot page, on the asset origin.
inline constexpr const char* kBootPage = "index.html";

// The window labelled "main", or null (during a rebuild, or once closed).
webframe::WindowHandle get_main_window(const webframe::AppHandle& app);

// The main window at `url`: titled "Tavrin", 1280 x 800, at least 1024 x 600,
// centred, window and webview dark until the theme is applied. Every other
// setting is the framework's default.
webframe::WindowRecipe main_window_recipe(std::string url);

// "http://127.0.0.1:<port>", the backend's origin.
std::string backend_origin_url(uint16_t port);

// Where a rebuilt main window opens: the backend's origin when an endpoint is
// stored, else the boot page (also when the lock is poisoned).
std::string main_window_url(const ManagedOrigin& origin);

// White for a light desktop theme; dark for a dark one or when the theme
// cannot be read. The webview follows only when the window took the colour.
// Errors are ignored.
void apply_theme_background(const webframe::WindowHandle& window);

// The callback of a second start: un-minimises and focuses the main window
// when there is one. The second start's arguments and folder are not used,
// and a hidden window stays hidden. Main thread.
void focus_existing_instance(const webframe::AppHandle& app, const std::vector<std::string>& args,
                             const std::string& cwd);

}  // namespace tavrin
