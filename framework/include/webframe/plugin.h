// Plugins extend an application with hooks and with framework commands.
//
// Plugins are registered on the `Builder` in order; every hook is called in
// that order. All hooks run on the main thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "webframe/invocation.h"
#include "webframe/run_event.h"
#include "webframe/status.h"

namespace webframe {

class AppHandle;

struct NavigationRequest {
  std::string_view window_label;
  // The full URL about to be loaded in the window's top frame.
  std::string_view url;
};

enum class NavigationDecision { Allow, Deny };

class Plugin {
 public:
  virtual ~Plugin() = default;

  // The component name in the plugin's commands ("plugin:<name>|<command>").
  virtual std::string_view name() const = 0;

  // Called once while the application is built, before the event loop runs
  // and before any window exists. A failure fails the build.
  virtual Status init(const AppHandle&) { return {}; }

  // Consulted before every top-frame navigation of every window, the initial
  // load included. The first plugin that denies wins; a denied navigation
  // simply does not happen.
  virtual NavigationDecision on_navigation(const AppHandle&, const NavigationRequest&) {
    return NavigationDecision::Allow;
  }

  // A page call of "plugin:<name>|<command>" that the access grant admitted.
  // Answer true when the command exists (and will be answered), false to let
  // the bridge answer "Command <full name> not found".
  virtual bool on_command(std::string_view /*command*/, const Invocation&) { return false; }

  // Files dragged in from another application were dropped on a window; the
  // page receives the drop event with their paths right after every plugin
  // saw them.
  virtual void on_files_dropped(const AppHandle&, std::string_view /*window_label*/,
                                const std::vector<std::filesystem::path>& /*paths*/) {}

  // Every run event, before the application's own handler sees it.
  virtual void on_run_event(const AppHandle&, RunEvent&) {}

  // The pre-exit clean-up (`AppHandle::cleanup_before_exit`): release what
  // must not outlive the process image (rendezvous files, sockets).
  virtual void on_before_exit() {}
};

}  // namespace webframe
