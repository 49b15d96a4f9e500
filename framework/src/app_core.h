// The shared inside of an application, behind every AppHandle. Internal to
// the framework: backends and the test double reach it, applications do not.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "event_hub.h"
#include "webframe/app_handle.h"
#include "webframe/builder.h"
#include "webframe/context.h"
#include "webframe/invocation.h"
#include "webframe/plugin.h"
#include "webframe/run_event.h"
#include "webframe/state_registry.h"
#include "webframe/task_runtime.h"
#include "webframe/windowing.h"

namespace webframe::detail {

class AppCore : public std::enable_shared_from_this<AppCore> {
 public:
  AppCore(AppContext context, StateRegistry states, std::vector<std::shared_ptr<Plugin>> plugins,
          CommandHandler handler, SetupHook setup);

  AppHandle handle() { return AppHandle(shared_from_this()); }

  // Answers one page call: the access grant for framework commands, the
  // framework's own commands, plugin commands, then the application's
  // handler; "Command <name> not found" otherwise. Main thread.
  void dispatch(const Invocation& call);

  // The plugins' verdict on a top-frame navigation. Main thread.
  NavigationDecision consult_navigation(std::string_view window_label, std::string_view url);

  // Shows dropped files to the plugins. Main thread.
  void deliver_file_drop(std::string_view window_label, const std::vector<std::filesystem::path>& paths);

  // Shows `event` to the plugins and then to `handler`. Main thread.
  void deliver_run_event(RunEvent& event, const RunEventHandler& handler);

  // Runs the set-up hook once; panics when it fails. Main thread.
  void run_setup();

  // Every plugin's `on_before_exit`, at most once per process.
  void cleanup_before_exit();

  // Ends the process after the loop ended with `code`: the Exit event, the
  // clean-up, then a restart when one was asked for.
  [[noreturn]] void finish(int code, const RunEventHandler& handler);

  const AppContext context;
  const StateRegistry states;
  TaskRuntime runtime;
  const std::vector<std::shared_ptr<Plugin>> plugins;
  EventHub events;
  std::shared_ptr<Windowing> windowing;
  std::atomic<bool> restart_requested{false};

 private:
  bool dispatch_framework_command(const Invocation& call, std::string_view component, std::string_view command);
  Status change_subscription(const Invocation& call, bool listen);

  const CommandHandler handler_;
  SetupHook setup_;
  std::once_flag cleanup_once_;
};

// Splits "plugin:<component>|<command>"; false when `name` has another form.
bool split_framework_command(std::string_view name, std::string_view& component, std::string_view& command);

}  // namespace webframe::detail
