// Windows, each holding one webview, addressed by a unique label.
//
// Thread rules: every method may be called from any thread. On the main thread
// it runs in place; from another thread it is carried to the main thread and
// the caller waits for its result. Never call a window method from another
// thread while holding a lock that the main thread may wait for.
//
// Handles are shared: a `std::shared_ptr<Window>` stays valid after the window
// is destroyed, and every call then fails with kWindowDestroyed (or, for the
// getters, answers that error).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "webframe/status.h"

namespace webframe {

inline constexpr const char* kWindowDestroyed = "the window has been destroyed";

struct Color {
  uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

struct Size {
  uint32_t width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

enum class Theme { Light, Dark };

// How to build a window. Fields left at their defaults give a visible,
// resizable, decorated window with a generic title at 800 x 600.
struct WindowRecipe {
  std::string label = "main";
  // An absolute URL, or a path on the asset origin ("index.html").
  std::string url = "index.html";
  std::string title = "webframe";
  Size inner_size{800, 600};
  std::optional<Size> min_inner_size;
  bool center = false;
  std::optional<Color> window_background;
  std::optional<Color> webview_background;
};

class Window {
 public:
  virtual ~Window() = default;

  // Fixed for the window's life; callable after destruction.
  virtual const std::string& label() const = 0;

  // The webview's current URL (what it shows or is loading).
  virtual ErrorOr<std::string> url() const = 0;
  // Starts loading `url` (absolute, or a path on the asset origin). The
  // navigation hooks of the plugins still decide whether it happens.
  virtual Status navigate(std::string_view url) = 0;

  virtual Status show() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_focus() = 0;
  // Closes the window without asking. When it was the last window, the
  // application gets an exit request without an exit code.
  virtual Status destroy() = 0;

  // The theme the window follows (the desktop's preference).
  virtual ErrorOr<Theme> theme() const = 0;
  virtual Status set_background_color(Color color) = 0;
  virtual Status set_webview_background_color(Color color) = 0;
};

using WindowHandle = std::shared_ptr<Window>;

}  // namespace webframe
