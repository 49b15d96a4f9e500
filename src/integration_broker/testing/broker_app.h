// A fake application carrying the host's state and command table, for the
// broker's tests. Stops the broker's threads when it ends.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "integration_broker/integration_broker.h"
#include "integration_broker/integration_setting.h"
#include "startup/command_dispatch.h"
#include "state/app_state.h"
#include "storage/credential_store.h"
#include "storage/data_dir.h"
#include "storage/host_log.h"
#include "testing/text_and_waits.h"
#include "webframe/testing/fake_app.h"

namespace tavrin::testing {

inline constexpr const char* kBackendToken = "backend-token-for-tests";
inline constexpr const char* kLaunchId = "launch-id-for-tests";

inline webframe::AppContext context_with_version(std::optional<std::string> version) {
  webframe::AppContext context = webframe::testing::FakeApp::default_context();
  context.config.version = std::move(version);
  return context;
}

inline webframe::Builder broker_builder(std::shared_ptr<IntegrationHost> host) {
  webframe::Builder builder;
  register_app_state(builder, InitialState{ManagedOrigin{}, kBackendToken, kLaunchId, std::move(host)});
  builder.invoke_handler(dispatch_command);
  return builder;
}

class BrokerApp {
 public:
  explicit BrokerApp(std::optional<std::string> token = std::nullopt,
                     std::optional<std::string> version = std::string("1.0.8"))
      : fake(broker_builder(initial_integration_host(std::move(token))), context_with_version(std::move(version))) {}
  ~BrokerApp() { stop_integration_broker(fake.handle()); }

  const webframe::AppHandle& handle() const { return fake.handle(); }
  IntegrationHost& host() const { return handle().state<IntegrationHost>(); }
  std::optional<std::string> token() const { return current_integration_token(host()); }
  uint16_t broker_port() const { return (**host().fields.lock()).port; }
  void store_endpoint(uint16_t port) {
    **handle().state<ManagedOrigin>().endpoint->lock() = BackendEndpoint{kLaunchId, port};
  }

  webframe::testing::FakeApp fake;
};

// The integration setting `store` holds (its injected failure cleared).
inline std::optional<std::string> stored_setting(InMemoryCredentialStore& store) {
  store.fail(std::nullopt);
  auto secret = store.read_secret(kIntegrationCredentialService, kIntegrationCredentialAccount);
  return secret.ok() ? secret.value() : std::nullopt;
}

// The host log once `ready` accepts it, or as it is after a few seconds. The
// broker logs a request after its answer is out, so a client that has its
// answer may be ahead of the log.
inline std::string host_log_when(const std::function<bool(const std::string&)>& ready) {
  std::string text;
  eventually([&] { return ready(text = host_log_text()); });
  return text;
}

}  // namespace tavrin::testing
