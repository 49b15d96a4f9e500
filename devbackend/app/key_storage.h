// Where this process keeps its database key: the key file "database.key" in
// the data directory. A test switch makes storing fail as an unavailable
// system credential store would.
#pragma once

#include <optional>

#include "app/services.h"
#include "security/data_key.h"
#include "security/key_file.h"

namespace devbackend {

KeyFile DataKeyFile(const ServerConfig& config);

// Stores `key`; 503 CREDENTIAL_STORE_UNAVAILABLE (nothing changed) when the
// file cannot be written or the credential_store_unavailable switch is on.
Status StoreDataKey(const Services& s, const DataKey& key);

// At start: the stored key, or a new one, stored for the next start, when
// there is none. Nullopt, with the reason on standard error, when the key
// file cannot be read or a new key cannot be stored: the data then stays
// locked until the user restores a key or deletes all data.
std::optional<DataKey> LoadOrCreateDataKey(const Services& s);

}  // namespace devbackend
