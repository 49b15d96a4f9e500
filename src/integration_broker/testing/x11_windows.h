// The test's view of the X server: finding a top-level window by its title,
// whether it is shown, and asking it to close the way a window manager's
// close button does.
#pragma once

#include <string>

namespace tavrin::testing {

// Whether a window titled `title` exists and is viewable (mapped, with its
// parents mapped). False without a display.
bool window_viewable(const std::string& title);

// Sends WM_DELETE_WINDOW to every window titled `title`; answers how many got
// it.
int close_windows(const std::string& title);

}  // namespace tavrin::testing
