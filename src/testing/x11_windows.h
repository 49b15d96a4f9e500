// What the window tests ask of the X server the host draws on: find the
// host's top-level window by its title, close it as a user would, type a key
// into it, and watch the keyboard focus.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace tavrin::testing {

class X11Windows {
 public:
  // Connects to $DISPLAY; none when there is no X server.
  static std::unique_ptr<X11Windows> connect();
  ~X11Windows();
  X11Windows(const X11Windows&) = delete;
  X11Windows& operator=(const X11Windows&) = delete;

  // The viewable top-level window of process `pid` titled `title`, or 0.
  // (Tests may run side by side on one server, so the title alone is not
  // enough.)
  unsigned long find_window(const std::string& title, long pid);
  // Waits until such a window exists; 0 when none appears in time.
  unsigned long wait_for_window(const std::string& title, long pid, std::chrono::milliseconds timeout);
  // Asks the window to close (WM_DELETE_WINDOW), as the close button does.
  void request_close(unsigned long window);
  // Gives `window` the keyboard focus and presses and releases the key named
  // `key` (an X keysym name such as "Escape") through the XTest extension.
  void press_key(unsigned long window, const std::string& key);
  // Maps a small window of the test's own and gives it the focus.
  void focus_own_window();
  // True when the focus is on `window` or inside it.
  bool has_focus(unsigned long window);

 private:
  explicit X11Windows(void* display);
  void* display_;
  unsigned long own_window_ = 0;
};

}  // namespace tavrin::testing
