// Events of the application's run, delivered on the main thread to the plugins
// (in registration order) and then to the application's run-event handler.
#pragma once

#include <optional>

namespace webframe {

class RunEvent {
 public:
  enum class Kind {
    // The application is about to exit. Without an exit code: the last window
    // was closed. With one: `AppHandle::exit` or `restart` was called. Any
    // receiver may prevent it; the loop then keeps running.
    ExitRequested,
    // The loop is ending: last chance to clean up. Cannot be prevented.
    Exit,
  };

  static RunEvent exit_requested(std::optional<int> code) { return RunEvent(Kind::ExitRequested, code); }
  static RunEvent exit() { return RunEvent(Kind::Exit, std::nullopt); }

  Kind kind() const { return kind_; }
  std::optional<int> exit_code() const { return exit_code_; }

  // Keeps the application running; only meaningful for ExitRequested.
  void prevent_exit() { prevented_ = kind_ == Kind::ExitRequested; }
  bool exit_prevented() const { return prevented_; }

 private:
  RunEvent(Kind kind, std::optional<int> code) : kind_(kind), exit_code_(code) {}
  Kind kind_;
  std::optional<int> exit_code_;
  bool prevented_ = false;
};

}  // namespace webframe
