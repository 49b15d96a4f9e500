/*
 * Routes every command call of a page and carries the application's hooks to its plugins. dispatch
 * checks the access grant, then tries the framework's own commands, the plugin named by the call
 * and the application's handler, and rejects the call when none takes it. Navigation, file drops
 * and run events go to the plugins in their order. finish delivers the exit event, runs the
 * one-time pre-exit clean-up and ends the process.
 */
#include "app_core.h"

#include <unistd.h>

#include <cstdio>

#include "webframe/arguments.h"

namespace webframe::detail {

AppCore::AppCore(AppContext context, StateRegistry states, std::vector<std::shared_ptr<Plugin>> plugins,
                 CommandHandler handler, SetupHook setup)
    : context(std::move(context)),
      states(std::move(states)),
      plugins(std::move(plugins)),
      handler_(std::move(handler)),
      setup_(std::move(setup)) {}

// kFrameworkCommandPrefix followed by "app|version" gives "app" and "version", split at the first
// '|'; a name without the prefix or a '|' is left to the application's handler.
bool split_framework_command(std::string_view name, std::string_view& component, std::string_view& command) {
  if (!name.starts_with(kFrameworkCommandPrefix)) return false;
  std::string_view rest = name.substr(kFrameworkCommandPrefix.size());
  size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return false;
  component = rest.substr(0, bar);
  command = rest.substr(bar + 1);
  return true;
}

void AppCore::dispatch(const Invocation& call) {
  const std::string& name = call.command();
  const std::string& label = call.window()->label();
  // Only covered names are checked, and the window label serves as the webview label too.
  if (context.grant.covers(name)) {
    // Deny before allow: nothing of a refused call runs.
    if (context.grant.admit(name, label, label, PageOrigin::of(call.page_url())).empty()) {
      call.reject(acl_refusal(name));
      return;
    }
  }
  std::string_view component, command;
  if (split_framework_command(name, component, command)) {
    if (dispatch_framework_command(call, component, command)) return;
    // The first plugin of that name that takes the command answers it.
    for (const auto& plugin : plugins)
      if (plugin->name() == component && plugin->on_command(command, call)) return;
    call.reject(command_not_found(name));
    return;
  }
  // A handler that answers false leaves the command unknown.
  if (handler_ && handler_(call)) return;
  call.reject(command_not_found(name));
}

// Arguments: `event` (text) and `id` (the page's listener number).
Status AppCore::change_subscription(const Invocation& call, bool listen) {
  // A missing or wrongly typed argument returns its error, and the caller rejects the call with
  // it.
  std::string event = TRY(string_arg(call, "event"));
  Json id = TRY(json_arg(call, "id"));
  // Unsigned in parsed JSON, possibly signed when built in code.
  if (!id.is_number_integer() || (!id.is_number_unsigned() && id.get<int64_t>() < 0))
    return Error("command " + call.command() + ": expected a listener number for argument `id`");
  // Subscriptions are keyed by the calling window's label.
  if (listen)
    events.listen(call.window()->label(), event, id.get<uint64_t>());
  else
    events.unlisten(call.window()->label(), event, id.get<uint64_t>());
  return {};
}

// The framework's own commands: the application version and event
// subscriptions of the calling page.
bool AppCore::dispatch_framework_command(const Invocation& call, std::string_view component,
                                          std::string_view command) {
  if (component == "app" && command == "version") {
    call.resolve(context.package.version.to_string());
    return true;
  }
  if (component == "event" && (command == "listen" || command == "unlisten")) {
    Status status = change_subscription(call, command == "listen");
    if (status.is_error())
      call.reject(status.error().message());
    else
      call.resolve(nullptr);
    return true;
  }
  return false;
}

NavigationDecision AppCore::consult_navigation(std::string_view window_label, std::string_view url) {
  AppHandle app = handle();
  NavigationRequest request{window_label, url};
  for (const auto& plugin : plugins)
    if (plugin->on_navigation(app, request) == NavigationDecision::Deny) return NavigationDecision::Deny;
  return NavigationDecision::Allow;
}

void AppCore::deliver_file_drop(std::string_view window_label, const std::vector<std::filesystem::path>& paths) {
  AppHandle app = handle();
  for (const auto& plugin : plugins) plugin->on_files_dropped(app, window_label, paths);
}

void AppCore::deliver_run_event(RunEvent& event, const RunEventHandler& handler) {
  AppHandle app = handle();
  for (const auto& plugin : plugins) plugin->on_run_event(app, event);
  // Plugins see the event before the application's handler.
  if (handler) handler(app, event);
}

void AppCore::run_setup() {
  if (!setup_) return;
  // Moved out first so the hook runs only once; a failed set-up panics.
  SetupHook setup = std::move(setup_);
  Status status = setup(handle());
  if (status.is_error()) panic("application set-up failed: " + status.error().message());
}

void AppCore::cleanup_before_exit() {
  // call_once makes any later call, from any thread, skip the plugins' on_before_exit.
  std::call_once(cleanup_once_, [this] {
    for (const auto& plugin : plugins) plugin->on_before_exit();
  });
}

void AppCore::finish(int code, const RunEventHandler& handler) {
  RunEvent exit = RunEvent::exit();
  deliver_run_event(exit, handler);
  cleanup_before_exit();
  if (restart_requested.load()) handle().restart_now();
  // _exit skips stdio's flushing and every exit handler, so buffered output is flushed here.
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace webframe::detail
