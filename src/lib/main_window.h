// The host's one window, labelled "main", which shows the frontend.
#pragma once

#include "webframe/app_handle.h"
#include "webframe/window.h"

namespace tavrin {

// The window labelled "main", or null while there is none.
webframe::WindowHandle get_main_window(const webframe::AppHandle& app);

// Paints the window and its webview in the colour of the desktop's theme
// (white when light; near-black when dark or unknown), so a page that is
// still loading does not flash. Errors are ignored.
void apply_theme_background(const webframe::WindowHandle& window);

}  // namespace tavrin
