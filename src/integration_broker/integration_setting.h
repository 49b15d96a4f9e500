// The integration broker's on/off setting, kept in the credential store as
// the JSON text {"enabled": <bool>}.
#pragma once

#include <string>

#include "storage/credential_store.h"
#include "webframe/status.h"

namespace tavrin {

inline constexpr const char* kIntegrationCredentialService = "tavrin-native";
inline constexpr const char* kIntegrationCredentialAccount = "integration-settings-v1";

// Whether the setting is on. Off, silently, when the store cannot be
// reached or read, holds no entry, or its text is not the record: `enabled`
// present once and a boolean (other members are ignored; the one-element
// array form [true] is read too).
bool read_integration_enabled(CredentialStore& store);

// The stored text: compact JSON, {"enabled":true} or {"enabled":false}.
std::string integration_setting_text(bool enabled);

// Writes the setting, creating the entry when missing. Fails with
// "OS credential store error: {e}", {e} being the store's description.
webframe::Status save_integration_enabled(CredentialStore& store, bool enabled);

}  // namespace tavrin
