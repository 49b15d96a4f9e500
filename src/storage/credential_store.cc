/*
 * Implements the in-memory test store: a map keyed by (service, account) and guarded by one mutex.
 * Every read and write checks an optional injected error first, so fail() can switch failures on
 * and off between calls.
 */
#include "storage/credential_store.h"

namespace tavrin {

webframe::ErrorOr<std::optional<std::string>> InMemoryCredentialStore::read_secret(const std::string& service,
                                                                                  const std::string& account) {
  std::lock_guard lock(mutex_);
  // The injected error takes precedence, so a write made while it is set stores nothing.
  if (error_) return webframe::Error(*error_);
  auto it = entries_.find({service, account});
  if (it == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

webframe::Status InMemoryCredentialStore::write_secret(const std::string& service, const std::string& account,
                                                       const std::string& secret) {
  std::lock_guard lock(mutex_);
  if (error_) return webframe::Error(*error_);
  entries_[{service, account}] = secret;
  return {};
}

// Passing nullopt clears the injected error, and later calls succeed again.
void InMemoryCredentialStore::fail(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  error_ = std::move(error);
}

}  // namespace tavrin
