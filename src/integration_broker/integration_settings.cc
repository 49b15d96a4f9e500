/*
 * Converts the on/off setting between its stored JSON text and IntegrationSettings, and reads or
 * writes it in one credential-store entry. Start-up loading turns every failure into nothing. Only
 * when the stored value is on does it answer a newly generated UUID v4 token, so each start gets a
 * different token.
 */
#include "integration_settings.h"

#include "single_member_json.h"
#include "uuid.h"

namespace tavrin {

std::optional<IntegrationSettings> parse_integration_settings(std::string_view text) {
  auto enabled = read_single_member(text, "enabled", webframe::Json::value_t::boolean);
  if (!enabled) return std::nullopt;
  return IntegrationSettings{enabled->get<bool>()};
}

std::string integration_settings_text(IntegrationSettings settings) {
  return webframe::Json{{"enabled", settings.enabled}}.dump();
}

std::optional<std::string> load_integration_settings(CredentialStore& store) {
  auto secret = store.read(kIntegrationSettingsService, kIntegrationSettingsAccount);
  // A store error and an empty read, meaning no entry, both count as off.
  if (secret.is_error() || !secret.value()) return std::nullopt;
  auto settings = parse_integration_settings(*secret.value());
  if (!settings || !settings->enabled) return std::nullopt;
  return new_uuid_v4();
}

webframe::Status save_integration_settings(CredentialStore& store, bool enabled) {
  auto written = store.write(kIntegrationSettingsService, kIntegrationSettingsAccount,
                             integration_settings_text({enabled}));
  // The store's own message is kept after a fixed prefix; for example "no access" becomes "OS
  // credential store error: no access".
  if (written.is_error()) return webframe::Error("OS credential store error: " + written.error().message());
  return {};
}

}  // namespace tavrin
