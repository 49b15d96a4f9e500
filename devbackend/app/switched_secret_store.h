// The credential store as the test switch `credential_store_unavailable`
// lets it answer: while the switch is on, every call fails as a store that
// does not answer fails; otherwise the calls go to the real store.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/test_switches.h"
#include "security/secret_store.h"

namespace devbackend {

class SwitchedSecretStore : public SecretStore {
 public:
  // `switches` must outlive the store.
  SwitchedSecretStore(std::unique_ptr<SecretStore> store, TestSwitches& switches)
      : store_(std::move(store)), switches_(switches) {}

  ErrorOr<std::optional<std::string>> Read(std::string_view name) override;
  Status Write(std::string_view name, std::string_view secret) override;
  Status Remove(std::string_view name) override;
  Status Unlock() override;

  // The switch turns on right after the next write to the entry `name`
  // that the store takes, as a keyring that locks the moment the write
  // landed: what follows it fails.
  void TEST_OffAfterNextWriteOf(std::string name);

 private:
  std::unique_ptr<SecretStore> store_;
  TestSwitches& switches_;
  std::mutex mu_;
  std::optional<std::string> off_after_write_of_;  // GUARDED_BY(mu_)
};

}  // namespace devbackend
