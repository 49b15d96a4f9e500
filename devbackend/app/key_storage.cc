#include "app/key_storage.h"

#include <cstdio>

namespace devbackend {

KeyFile DataKeyFile(const ServerConfig& config) {
  return KeyFile(config.data_dir / "database.key");
}

Status StoreDataKey(const Services& s, const DataKey& key) {
  if (s.switches.credential_store_unavailable()) {
    return ApiError{503, "CREDENTIAL_STORE_UNAVAILABLE",
                    "The key could not be stored (refused by a test switch). The stored data was "
                    "not changed."};
  }
  return DataKeyFile(s.config).Write(key);
}

std::optional<DataKey> LoadOrCreateDataKey(const Services& s) {
  auto stored = DataKeyFile(s.config).Read();
  if (!stored.ok()) {
    std::fprintf(stderr, "ERROR: %s; the stored data stays locked until a key is restored\n",
                 stored.error().detail.c_str());
    return std::nullopt;
  }
  if (stored.value()) return std::move(stored.value());
  DataKey key = DataKey::Generate();
  if (auto saved = StoreDataKey(s, key); !saved.ok()) {
    std::fprintf(stderr, "ERROR: %s\n", saved.error().detail.c_str());
    return std::nullopt;
  }
  return key;
}

}  // namespace devbackend
