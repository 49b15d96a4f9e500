/*
 * Picks the credential store the host uses and implements the in-memory store used by tests. A
 * process-wide slot, guarded by its own mutex, holds an optional replacement installed by
 * TEST_set_credential_store. credential_store() returns that replacement when one is set, and
 * otherwise a single Secret Service store created on first need. MemoryCredentialStore keeps
 * entries in a map keyed by (service, account), serialises every call with one mutex, and can be
 * made to fail reads or writes with a chosen message.
 */
#include "credential_store.h"

#include "credential_store_secret_service.h"

namespace tavrin {
namespace {

// Leaked on purpose: threads still running at exit may reach the store, and
// a destroyed store (or its mutex) must never be what they find.
struct StoreSlot {
  // Guards only the replacement pointer, not the store it points to.
  std::mutex mutex;
  // Null means no replacement, so the Secret Service store is returned.
  std::shared_ptr<CredentialStore> replacement;
};
StoreSlot& slot() {
  static StoreSlot* slot = new StoreSlot;
  return *slot;
}

}  // namespace

std::shared_ptr<CredentialStore> credential_store() {
  StoreSlot& current = slot();
  {
    std::lock_guard lock(current.mutex);
    // Copying the shared_ptr under the lock keeps the store alive for the caller even if a test
    // swaps it right after.
    if (current.replacement) return current.replacement;
  }
  // Like the slot, it is never freed. It is created on the first call that finds no replacement,
  // and every later such call returns the same store.
  static auto* secret_service = new std::shared_ptr<CredentialStore>(std::make_shared<SecretServiceCredentialStore>());
  return *secret_service;
}

void TEST_set_credential_store(std::shared_ptr<CredentialStore> store) {
  StoreSlot& current = slot();
  std::lock_guard lock(current.mutex);
  current.replacement = std::move(store);
}

webframe::ErrorOr<std::optional<std::string>> MemoryCredentialStore::read(std::string_view service,
                                                                         std::string_view account) {
  std::lock_guard lock(mutex_);
  // An injected read failure wins even when the entry exists.
  if (read_error_) return webframe::Error(*read_error_);
  auto it = entries_.find({std::string(service), std::string(account)});
  // A missing entry is a successful empty answer, not an error.
  if (it == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

webframe::Status MemoryCredentialStore::write(std::string_view service, std::string_view account,
                                              std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (write_error_) return webframe::Error(*write_error_);
  // Creates the entry or overwrites its secret. The write count rises only on this success path,
  // so failed writes are not counted.
  entries_[{std::string(service), std::string(account)}] = std::string(secret);
  ++writes_;
  return {};
}

void MemoryCredentialStore::fail_reads(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  read_error_ = std::move(error);
}

void MemoryCredentialStore::fail_writes(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  write_error_ = std::move(error);
}

// Reads the map directly, so it still answers while fail_reads is active.
std::optional<std::string> MemoryCredentialStore::entry(std::string_view service, std::string_view account) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find({std::string(service), std::string(account)});
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

int MemoryCredentialStore::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace tavrin
