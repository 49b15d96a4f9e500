// The handle through which application code reaches the running application.
//
// A cheap, copyable value; every method may be called from any thread unless
// it says otherwise. Copies refer to the same application.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "webframe/context.h"
#include "webframe/json.h"
#include "webframe/panic.h"
#include "webframe/state_registry.h"
#include "webframe/status.h"
#include "webframe/task_runtime.h"
#include "webframe/window.h"

namespace webframe {

namespace detail {
class AppCore;
}

class Plugin;

// Error of `run_on_main`, `on_main` and `exit` once the event loop has ended.
inline constexpr const char* kLoopEnded = "the event loop is no longer running";

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppCore> core);

  const AppContext& context() const;
  const PackageInfo& package_info() const;
  TaskRuntime& runtime() const;

  // The first registered plugin of type T, or null. T must derive from
  // `Plugin` (webframe/plugin.h).
  template <typename T>
  std::shared_ptr<T> plugin() const {
    for (const auto& candidate : plugins())
      if (auto typed = std::dynamic_pointer_cast<T>(candidate)) return typed;
    return nullptr;
  }

  // The state registered for T, or nullptr when none was.
  template <typename T>
  T* try_state() const {
    return states().find<T>().get();
  }
  // The state registered for T; panics when none was (a programming error).
  template <typename T>
  T& state() const {
    T* value = try_state<T>();
    if (!value) panic("no state of type " + StateRegistry::type_name(typeid(T)) + " is managed");
    return *value;
  }

  // Sends `event` with `payload` to every page that listens for it. The
  // payload is serialised once, here; delivery happens later on the main
  // thread. Never waits; silently dropped once the loop has ended.
  void emit(std::string_view event, const Json& payload) const;

  bool on_main_thread() const;
  // Queues `job` for the main thread and returns at once (also when called on
  // the main thread). Fails with kLoopEnded once the loop has ended; a job
  // still queued when the loop ends is dropped.
  Status run_on_main(std::function<void()> job) const;
  // Runs `fn` on the main thread and waits for its result: in place when
  // called there, else queued. Fails with kLoopEnded when the job cannot run.
  // The caller must hold no lock the main thread may wait for.
  template <typename F, typename R = std::invoke_result_t<F>>
  ErrorOr<std::conditional_t<std::is_void_v<R>, std::monostate, R>> on_main(F fn) const;

  // The window with this label, or null.
  WindowHandle get_window(std::string_view label) const;
  std::vector<WindowHandle> windows() const;
  // Builds a window (on the main thread; callers on other threads wait).
  // Fails when a window with that label exists or the toolkit refuses.
  ErrorOr<WindowHandle> build_window(const WindowRecipe& recipe) const;

  // Posts an exit request carrying `code`. When nobody prevents it, the loop
  // ends and the process exits with `code` (or restarts, see below). Fails
  // with kLoopEnded when the loop no longer accepts requests.
  Status exit(int code) const;

  // Restart support. `restart` marks the application to be started again and
  // posts an exit request with `exit_code`; when posting fails it runs the
  // pre-exit clean-up and restarts at once (and does not return). When a
  // marked application's loop ends, the framework runs the clean-up, starts
  // the executable again with the same arguments and the process ends with
  // status 0.
  void restart(int exit_code) const;
  void set_restart_on_exit() const;
  bool restart_on_exit() const;
  // The pre-exit clean-up: every plugin's `on_before_exit`, once per process.
  void cleanup_before_exit() const;
  // Replaces the process with a new start of the executable (same arguments);
  // when that fails, ends the process with status 0.
  [[noreturn]] void restart_now() const;

  friend bool operator==(const AppHandle& a, const AppHandle& b) { return a.core_ == b.core_; }

 private:
  const StateRegistry& states() const;
  const std::vector<std::shared_ptr<Plugin>>& plugins() const;

  std::shared_ptr<detail::AppCore> core_;
};

template <typename F, typename R>
ErrorOr<std::conditional_t<std::is_void_v<R>, std::monostate, R>> AppHandle::on_main(F fn) const {
  using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  auto call = [&fn]() -> Value {
    if constexpr (std::is_void_v<R>) {
      fn();
      return {};
    } else {
      return fn();
    }
  };
  if (on_main_thread()) return call();
  // The promise is broken (and the future throws) when the queued job is
  // dropped unrun because the loop ended.
  auto promise = std::make_shared<std::promise<Value>>();
  auto future = promise->get_future();
  TRY(run_on_main([promise, &call] {
    try {
      promise->set_value(call());
    } catch (...) {
      promise->set_exception(std::current_exception());
      throw;
    }
  }));
  promise.reset();
  try {
    return future.get();
  } catch (const std::future_error&) {
    return Error(kLoopEnded);
  } catch (...) {
    // The job panicked on the main thread, which ends the process; this
    // thread only has to not pretend it got a value.
    return Error(kLoopEnded);
  }
}

}  // namespace webframe
