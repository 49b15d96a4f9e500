// Secrets of one data directory that must not be stored in it: the database
// key, and what proves the processing log's newest entry. Someone who can
// read and write every file of the data directory must still not reach them,
// so they live in the system credential store (the desktop's Secret
// Service).
//
// Entries are named by `name` and by the data directory they belong to, so
// two data directories (the desktop's, a development one, every test's)
// never read or overwrite each other's secrets.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error_or.h"

namespace devbackend {

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The secret stored under `name`; nullopt when there is none.
  // 503 CREDENTIAL_STORE_UNAVAILABLE when the store does not answer.
  virtual ErrorOr<std::optional<std::string>> Read(std::string_view name) = 0;
  // Creates or replaces the entry. 503 CREDENTIAL_STORE_UNAVAILABLE when it
  // was not stored; the entry is then as it was.
  virtual Status Write(std::string_view name, std::string_view secret) = 0;
  // Removes the entry; a missing entry counts as removed.
  // 503 CREDENTIAL_STORE_UNAVAILABLE when the store does not answer.
  virtual Status Remove(std::string_view name) = 0;
};

// The Secret Service's entries of the data directory `data_dir` (made
// absolute, so one directory named two ways is still one). Calls block on
// D-Bus; they are safe from any thread.
std::unique_ptr<SecretStore> OpenSecretServiceStore(const std::filesystem::path& data_dir);

// Entries in memory, for unit tests. `SetUnavailable(true)` makes every call
// fail as an unreachable store does.
class InMemorySecretStore : public SecretStore {
 public:
  ErrorOr<std::optional<std::string>> Read(std::string_view name) override;
  Status Write(std::string_view name, std::string_view secret) override;
  Status Remove(std::string_view name) override;
  void SetUnavailable(bool unavailable);

 private:
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> entries_;
  bool unavailable_ = false;
};

// The error of a store that does not answer, `why` naming the cause.
ApiError CredentialStoreUnavailable(const std::string& why);

}  // namespace devbackend
