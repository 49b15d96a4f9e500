// The credential store on the desktop's Secret Service (GNOME Keyring,
// KWallet and others), through libsecret.
#pragma once

#include "credential_store.h"

namespace tavrin {

// Entries carry the attributes "service" and "account" and live in the
// default collection. Each call opens its own connection to the session bus,
// so the store works from any thread without a running main loop.
class SecretServiceCredentialStore : public CredentialStore {
 public:
  webframe::ErrorOr<std::optional<std::string>> read(std::string_view service,
                                                    std::string_view account) override;
  webframe::Status write(std::string_view service, std::string_view account,
                         std::string_view secret) override;
};

}  // namespace tavrin
