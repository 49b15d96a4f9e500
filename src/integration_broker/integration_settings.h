// The integration's persisted on/off setting: the JSON text {"enabled":bool}
// kept as the secret of one credential-store entry, so that the user's choice
// survives restarts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "credential_store.h"
#include "webframe/status.h"

namespace tavrin {

// The credential-store entry of the setting.
inline constexpr std::string_view kIntegrationSettingsService = "tavrin-native";
inline constexpr std::string_view kIntegrationSettingsAccount = "integration-settings-v1";

struct IntegrationSettings {
  bool enabled = false;
};

// Reads the stored text: `enabled` must be present once and be a boolean;
// other members are ignored. Nothing when the text is unreadable.
std::optional<IntegrationSettings> parse_integration_settings(std::string_view text);

// The stored text: compact JSON, {"enabled":true} or {"enabled":false}.
std::string integration_settings_text(IntegrationSettings settings);

// Start-up: reads the setting from `store`. When it is on, answers a fresh
// integration token (UUID v4 text); when it is off, missing, unreadable or
// the store fails, answers nothing, silently.
std::optional<std::string> load_integration_settings(CredentialStore& store);

// Writes the setting, creating the entry when missing. Fails with
// "OS credential store error: {e}", {e} being the store's description.
webframe::Status save_integration_settings(CredentialStore& store, bool enabled);

}  // namespace tavrin
