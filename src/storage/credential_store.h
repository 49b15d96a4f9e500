// The operating system's credential store: one secret text per (service,
// account) entry.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "webframe/status.h"

namespace tavrin {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The entry's secret; nothing when the entry does not exist. Fails when
  // the store cannot be reached or read, and when the entry exists but is
  // locked away and stays so (a keyring not unlocked), never reading that
  // as "no entry".
  virtual webframe::ErrorOr<std::optional<std::string>> read_secret(const std::string& service,
                                                                   const std::string& account) = 0;
  // Creates or replaces the entry.
  virtual webframe::Status write_secret(const std::string& service, const std::string& account,
                                        const std::string& secret) = 0;
};

// The desktop's Secret Service (through libsecret). Calls block; run them
// off the main thread when the store may be slow. A read whose entry is
// locked asks the user to unlock it, with a prompt it waits for without a
// time limit, and fails with "the keyring is locked" when that unlocks
// nothing (the prompt was dismissed, or there is no prompter to show it).
std::unique_ptr<CredentialStore> make_secret_service_store();

// A store in memory, for tests; `fail` makes every call fail.
class InMemoryCredentialStore : public CredentialStore {
 public:
  webframe::ErrorOr<std::optional<std::string>> read_secret(const std::string& service,
                                                           const std::string& account) override;
  webframe::Status write_secret(const std::string& service, const std::string& account,
                                const std::string& secret) override;
  void fail(std::optional<std::string> error);

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  std::optional<std::string> error_;
};

}  // namespace tavrin
