/*
 * Wraps a real secret store so that each call first checks credential_store_unavailable and fails
 * with CredentialStoreUnavailable while it is on. Write can also turn that switch on once, after a
 * chosen entry is written.
 */
#include "app/switched_secret_store.h"

namespace devbackend {
namespace {

ApiError SwitchedOff() { return CredentialStoreUnavailable("refused by a test switch"); }

}  // namespace

ErrorOr<std::optional<std::string>> SwitchedSecretStore::Read(std::string_view name) {
  if (switches_.credential_store_unavailable()) return SwitchedOff();
  return store_->Read(name);
}

Status SwitchedSecretStore::Write(std::string_view name, std::string_view secret) {
  if (switches_.credential_store_unavailable()) return SwitchedOff();
  // TRY returns a failed write before the armed name is checked, so the trigger stays armed until
  // a write of that entry succeeds.
  TRY(store_->Write(name, secret));
  std::lock_guard lock(mu_);
  if (off_after_write_of_ == name) {
    off_after_write_of_.reset();
    static_cast<void>(switches_.Apply(Json{{"credential_store_unavailable", true}}));
  }
  return Ok();
}

void SwitchedSecretStore::TEST_OffAfterNextWriteOf(std::string name) {
  std::lock_guard lock(mu_);
  off_after_write_of_ = std::move(name);
}

Status SwitchedSecretStore::Remove(std::string_view name) {
  if (switches_.credential_store_unavailable()) return SwitchedOff();
  return store_->Remove(name);
}

Status SwitchedSecretStore::Unlock() {
  if (switches_.credential_store_unavailable()) return SwitchedOff();
  return store_->Unlock();
}

}  // namespace devbackend
