/*
 * Implements the integration's host commands and lists them for the command table. Status and
 * intent reads run on the main thread against shared host state. The switch runs as a task and
 * moves its backend and credential work onto the blocking pool. Installing the extension resolves
 * the resource directory and passes the bundle to the system opener through
 * install_claude_extension.
 */
#include "integration_broker/integration_commands.h"

#include "base/resource_dir.h"
#include "integration_broker/integration_status.h"
#include "integration_broker/integration_switch.h"
#include "state/app_state.h"
#include "webframe/arguments.h"
#include "webframe/opener.h"

namespace tavrin {
namespace {

using enum CommandThread;
using enum CommandGuard;
using webframe::Answer;
using webframe::Invocation;

CommandReply get_integration_status(const Invocation&, IntegrationHost* host) {
  return Answer::json(integration_status_json(read_integration_status(*host)));
}

CommandReply get_integration_intent(const Invocation&, PendingIntegrationIntent* pending) {
  std::optional<std::string> id;
  // If the lock cannot be taken (the tests poison it), id stays empty and null is answered.
  // Otherwise exchange reads the pending id and clears it in one step, so a second call answers
  // null.
  if (auto guard = pending->lock()) id = std::exchange(**guard, std::nullopt);
  return Answer::json(id ? webframe::Json(*id) : webframe::Json(nullptr));
}

// The switch talks to the backend and the credential store, so it runs on
// the blocking pool; the task only waits for it.
CommandReply set_integration_enabled(const Invocation& call, const bool& enabled) {
  auto outcome = call.app().runtime().run_blocking(
      [app = call.app(), enabled] { return apply_integration_enabled(app, enabled); });
  // There are two layers of failure. The outer one is the blocking run itself: a panic in the task
  // comes back as the runtime's text. The inner one is the switch's own error.
  if (outcome.is_error()) return outcome.release_error();
  auto status = outcome.release_value();
  if (status.is_error()) return status.release_error();
  return Answer::json(integration_status_json(status.value()));
}

CommandReply install_claude_extension_command(const Invocation& call) {
  auto resources = host_resource_dir();
  if (!resources) return webframe::Error("the resource directory could not be resolved");
  TRY(install_claude_extension(*resources, [&](const std::filesystem::path& bundle) {
    return webframe::open_path(call.app(), bundle);
  }));
  return Answer::json(nullptr);
}

}  // namespace

std::vector<Command> integration_commands() {
  return {
      make_command("get_integration_status", Main, None, command_state<IntegrationHost>, get_integration_status),
      make_command("set_integration_enabled", Task, None,
                   [](const Invocation& call) { return webframe::bool_arg(call, "enabled"); },
                   set_integration_enabled),
      make_command("get_integration_intent", Main, None, command_state<PendingIntegrationIntent>,
                   get_integration_intent),
      make_command("install_claude_extension", Main, None, install_claude_extension_command),
  };
}

webframe::Status install_claude_extension(const std::filesystem::path& resource_dir, const FileOpener& open) {
  std::filesystem::path bundle = resource_dir / kClaudeExtensionBundle;
  std::error_code unreadable;
  // The error_code overload does not throw, so an unreadable path is treated like a missing one
  // and gives the not-included message.
  auto metadata = std::filesystem::status(bundle, unreadable);
  if (unreadable || !std::filesystem::exists(metadata))
    return webframe::Error("The Claude Desktop extension bundle is not included in this build.");
  return open(bundle);
}

}  // namespace tavrin
