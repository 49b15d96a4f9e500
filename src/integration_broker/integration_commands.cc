#include "integration_commands.h"

#include "app_state.h"
#include "backend_executable.h"
#include "integration_status.h"
#include "integration_switch.h"
#include "system_opener.h"
#include "webframe/arguments.h"

namespace tavrin {
namespace {

using webframe::Invocation;

void get_integration_status(const Invocation& call) {
  call.resolve(integration_status_json(read_integration_status(call.app().state<IntegrationHost>())));
}

void get_integration_intent(const Invocation& call) {
  std::optional<std::string> id;
  if (auto pending = call.app().state<PendingIntegrationIntent>().lock()) id = std::exchange(**pending, std::nullopt);
  call.resolve(id ? webframe::Json(*id) : webframe::Json(nullptr));
}

// The switch talks to the backend and the credential store, so its body runs
// on the blocking pool; the task only waits for it.
void set_integration_enabled(const Invocation& call) {
  auto enabled = webframe::bool_arg(call, "enabled");
  if (enabled.is_error()) {
    call.reject(enabled.error().message());
    return;
  }
  call.app().runtime().spawn([call, enabled = enabled.value()] {
    auto outcome = call.app().runtime().run_blocking(
        [app = call.app(), enabled] { return apply_integration_enabled(app, enabled); });
    if (outcome.is_error())
      call.reject(outcome.error().message());
    else if (outcome.value().is_error())
      call.reject(outcome.value().error().message());
    else
      call.resolve(integration_status_json(outcome.value().value()));
  });
}

void install_claude_extension_command(const Invocation& call) {
  auto resources = host_resource_dir();
  if (!resources) {
    call.reject("the resource directory could not be resolved");
    return;
  }
  auto installed = install_claude_extension(*resources, open_with_default_application);
  if (installed.is_error())
    call.reject(installed.error().message());
  else
    call.resolve(nullptr);
}

}  // namespace

bool dispatch_integration_command(const Invocation& call) {
  const std::string& name = call.command();
  if (name == "get_integration_status") get_integration_status(call);
  else if (name == "set_integration_enabled") set_integration_enabled(call);
  else if (name == "get_integration_intent") get_integration_intent(call);
  else if (name == "install_claude_extension") install_claude_extension_command(call);
  else return false;
  return true;
}

webframe::Status install_claude_extension(const std::filesystem::path& resource_dir, const FileOpener& open) {
  std::filesystem::path bundle = resource_dir / kClaudeExtensionBundle;
  std::error_code unreadable;
  auto metadata = std::filesystem::status(bundle, unreadable);
  if (unreadable || !std::filesystem::exists(metadata))
    return webframe::Error("The Claude Desktop extension bundle is not included in this build.");
  return open(bundle);
}

}  // namespace tavrin
