// Assembling and running an application.
//
//   webframe::Builder builder;
//   builder.plugin(std::make_shared<MyPlugin>())
//          .manage<Counter>()
//          .invoke_handler(dispatch)
//          .setup([](const webframe::AppHandle& app) { ...; return webframe::Status{}; });
//   auto app = builder.build(std::move(context));   // ErrorOr<App>
//   app.value().run(on_run_event);                   // never returns
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "webframe/app_handle.h"
#include "webframe/context.h"
#include "webframe/invocation.h"
#include "webframe/plugin.h"
#include "webframe/run_event.h"
#include "webframe/state_registry.h"
#include "webframe/status.h"

namespace webframe {

class Windowing;

// Runs once on the main thread when the loop is ready, after the configured
// windows were created. A failure ends the application with the panic exit
// code.
using SetupHook = std::function<Status(const AppHandle&)>;
// Receives every run event on the main thread, after the plugins.
using RunEventHandler = std::function<void(const AppHandle&, RunEvent&)>;

class App {
 public:
  const AppHandle& handle() const { return handle_; }

  // Runs the event loop on the calling thread, which must be the thread that
  // built the application. When the loop is ready it creates the configured
  // windows, then calls the set-up hook. Never returns: when the loop ends the
  // process exits with the code of the exit request that ended it (0 when the
  // last window closed), or restarts (see `AppHandle::restart`).
  [[noreturn]] void run(RunEventHandler handler);

 private:
  friend class Builder;
  App(AppHandle handle, std::function<void(RunEventHandler)> run_loop)
      : handle_(std::move(handle)), run_loop_(std::move(run_loop)) {}
  AppHandle handle_;
  std::function<void(RunEventHandler)> run_loop_;
};

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  // Adds a plugin; hooks run in the order plugins were added.
  Builder& plugin(std::shared_ptr<Plugin> plugin);

  // Registers state of type T built from `args`. Registering a type twice
  // makes `build` fail.
  template <typename T, typename... Args>
  Builder& manage(Args&&... args) {
    return manage_shared(std::make_shared<T>(std::forward<Args>(args)...));
  }
  // Registers an existing shared value as the state of type T.
  template <typename T>
  Builder& manage_shared(std::shared_ptr<T> value) {
    record(states_.manage<T>(std::move(value)));
    return *this;
  }

  // The one handler of application commands (names without "plugin:").
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);

  // Builds the application on the calling thread, which becomes the main
  // thread: initialises the toolkit (fails without a display), prepares the
  // assets and initialises the plugins in order. Fails with the first error.
  ErrorOr<App> build(AppContext context) &&;

  // For test doubles: builds over `windowing` instead of the toolkit. The
  // returned application cannot `run`.
  ErrorOr<App> TEST_build_with(AppContext context, std::shared_ptr<Windowing> windowing) &&;

 private:
  void record(Status status);
  ErrorOr<App> build_over(AppContext context, std::shared_ptr<Windowing> windowing,
                          std::function<void(RunEventHandler)> run_loop);

  std::vector<std::shared_ptr<Plugin>> plugins_;
  StateRegistry states_;
  CommandHandler handler_;
  SetupHook setup_;
  std::optional<Error> first_error_;
};

}  // namespace webframe
