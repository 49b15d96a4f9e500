/*
 * Makes the integration broker's starting state and reads its token under the lock, and registers
 * the twelve state pieces on a builder. The enabled flag is set from whether a token was given, so
 * at start the flag and the token always agree.
 */
#include "state/app_state.h"

namespace tavrin {

std::shared_ptr<IntegrationHost> initial_integration_host(std::optional<std::string> token) {
  auto host = std::make_shared<IntegrationHost>();
  host->enabled.set(token.has_value());
  if (auto fields = host->fields.lock()) (*fields)->token = std::move(token);
  return host;
}

// The token is copied while the lock is held; a poisoned lock gives nullopt.
std::optional<std::string> current_integration_token(IntegrationHost& host) {
  auto fields = host.fields.lock();
  if (!fields) return std::nullopt;
  return (*fields)->token;
}

// A type registered twice fails the build, so this runs once per builder.
void register_app_state(webframe::Builder& builder, InitialState initial) {
  builder.manage<ManagedOrigin>(initial.origin)
      .manage<ExportSaveState>()
      .manage<BackendReady>()
      .manage<FrontendBooted>()
      .manage<HealInFlight>()
      .manage<SidecarChild>()
      .manage<BackendToken>(BackendToken{std::move(initial.backend_token)})
      .manage<BackendLaunchIdentity>(BackendLaunchIdentity{std::move(initial.launch_id)})
      .manage<BackendFailure>()
      .manage_shared<IntegrationHost>(std::move(initial.integration))
      .manage<PendingIntegrationIntent>()
      .manage<PendingUpdate>();
}

}  // namespace tavrin
