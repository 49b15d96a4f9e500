#include "security/secret_store.h"

#include <sodium.h>

namespace devbackend {

ApiError CredentialStoreUnavailable(const std::string& why) {
  return {503, "CREDENTIAL_STORE_UNAVAILABLE", "The system credential store could not be used (" + why + ")."};
}

ErrorOr<std::optional<std::string>> InMemorySecretStore::Read(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (unavailable_) return CredentialStoreUnavailable("unavailable in this test");
  auto found = entries_.find(name);
  if (found == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

Status InMemorySecretStore::Write(std::string_view name, std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (unavailable_) return CredentialStoreUnavailable("unavailable in this test");
  entries_.insert_or_assign(std::string(name), std::string(secret));
  return Ok();
}

Status InMemorySecretStore::Remove(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (unavailable_) return CredentialStoreUnavailable("unavailable in this test");
  if (auto found = entries_.find(name); found != entries_.end()) {
    sodium_memzero(found->second.data(), found->second.size());
    entries_.erase(found);
  }
  return Ok();
}

void InMemorySecretStore::SetUnavailable(bool unavailable) {
  std::lock_guard lock(mutex_);
  unavailable_ = unavailable;
}

}  // namespace devbackend
