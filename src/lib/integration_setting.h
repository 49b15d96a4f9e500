// The integration broker's on/off setting, kept in the credential store as
// the JSON text {"enabled": <bool>}.
#pragma once

#include "credential_store.h"

namespace tavrin {

inline constexpr const char* kIntegrationCredentialService = "tavrin-native";
inline constexpr const char* kIntegrationCredentialAccount = "integration-settings-v1";

// Whether the setting is on. Off, silently, when the store cannot be
// reached or read, holds no entry, or its text is not the record.
bool read_integration_enabled(CredentialStore& store);

}  // namespace tavrin
