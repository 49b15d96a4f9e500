// The current user's credential store: small secret texts, each addressed by
// a service name and an account name.
//
// The host keeps only settings there that must survive a restart without
// living in the data directory (the assistant integration's on/off choice).
// On Linux the store is the desktop's Secret Service, reached through
// libsecret; tests swap in a MemoryCredentialStore.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "webframe/status.h"

namespace tavrin {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The secret of the entry (service, account); nothing when there is no such
  // entry. Fails with the store's own description (no store on the session
  // bus, store locked, access refused, ...). Blocking; any thread.
  virtual webframe::ErrorOr<std::optional<std::string>> read(std::string_view service,
                                                            std::string_view account) = 0;
  // Creates the entry or replaces its secret. Fails like `read`.
  virtual webframe::Status write(std::string_view service, std::string_view account,
                                 std::string_view secret) = 0;
};

// The store the host uses: the Secret Service unless a test replaced it.
// Process-wide; any thread.
std::shared_ptr<CredentialStore> credential_store();

// Makes `credential_store()` answer `store` from now on (null: the Secret
// Service again). For tests, before the code under test runs.
void TEST_set_credential_store(std::shared_ptr<CredentialStore> store);

// A credential store in memory whose failures can be chosen.
class MemoryCredentialStore : public CredentialStore {
 public:
  webframe::ErrorOr<std::optional<std::string>> read(std::string_view service,
                                                    std::string_view account) override;
  webframe::Status write(std::string_view service, std::string_view account,
                         std::string_view secret) override;

  // Makes reads or writes fail with `error` (none: succeed again).
  void fail_reads(std::optional<std::string> error);
  void fail_writes(std::optional<std::string> error);

  // The stored secret, without fault injection.
  std::optional<std::string> entry(std::string_view service, std::string_view account) const;
  int writes() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  std::optional<std::string> read_error_;
  std::optional<std::string> write_error_;
  int writes_ = 0;
};

}  // namespace tavrin
