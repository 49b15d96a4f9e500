// The windowing side of an application: the seam between the toolkit-free
// framework and a window system. The GTK/WebKitGTK backend implements it, and
// so does the test double in webframe/testing/fake_app.h. Application code
// never uses it directly; it goes through `AppHandle`.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "webframe/status.h"
#include "webframe/window.h"

namespace webframe {

class Windowing {
 public:
  virtual ~Windowing() = default;

  virtual bool on_main_thread() const = 0;
  // Queues `job` for the main thread; never runs it in place. Fails once the
  // loop has ended. A job still queued when the loop ends is destroyed unrun.
  virtual Status post(std::function<void()> job) = 0;
  // Delivers `payload_json` (already serialised) as `event` to every page
  // with a listener for it. Any thread; never waits.
  virtual void emit(std::string_view event, std::string payload_json) = 0;

  virtual WindowHandle window(std::string_view label) const = 0;
  virtual std::vector<WindowHandle> windows() const = 0;
  // Main thread only (AppHandle carries callers there).
  virtual ErrorOr<WindowHandle> build_window(const WindowRecipe& recipe) = 0;

  // Posts an exit request with `code`. Any thread. Fails once the loop ended.
  virtual Status request_exit(int code) = 0;
};

}  // namespace webframe
