/*
 * Reads and writes the on/off setting as one JSON record in the credential store, under a fixed
 * service and account. Any read failure counts as off, while a write failure becomes an error
 * carrying the store's description.
 */
#include "integration_broker/integration_setting.h"

#include "base/single_member_json.h"
#include "webframe/json.h"

namespace tavrin {

bool read_integration_enabled(CredentialStore& store) {
  auto secret = store.read_secret(kIntegrationCredentialService, kIntegrationCredentialAccount);
  if (secret.is_error() || !secret.value()) return false;
  auto enabled = read_single_member(*secret.value(), "enabled", webframe::Json::value_t::boolean);
  return enabled && enabled->get<bool>();
}

std::string integration_setting_text(bool enabled) { return webframe::Json{{"enabled", enabled}}.dump(); }

webframe::Status save_integration_enabled(CredentialStore& store, bool enabled) {
  auto written =
      store.write_secret(kIntegrationCredentialService, kIntegrationCredentialAccount, integration_setting_text(enabled));
  if (written.is_error()) return webframe::Error("OS credential store error: " + written.error().message());
  return {};
}

}  // namespace tavrin
