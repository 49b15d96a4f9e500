// Where this process keeps its database key: the entry "database-key" of the
// system credential store for this data directory, holding the key's text
// form. No file of the data directory holds the key, so a copy of the folder
// (a backup, a sync, the move to a new machine) carries the data without it.
//
// Earlier versions kept the key in the owner-only file "database.key" in the
// data directory. The first start moves it: written to the credential store,
// read back, and only then the file removed.
//
// Where the credential store does not answer, no key is held, so nothing is
// sealed under a key that could not be kept; the data then waits (503
// CREDENTIAL_STORE_UNAVAILABLE) and each request for it tries the store
// again, a few seconds apart, so it opens once the user has unlocked or
// repaired the store.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/error_or.h"
#include "security/data_key.h"
#include "security/secret_store.h"

namespace devbackend {

inline constexpr std::string_view kDataKeyEntry = "database-key";

class KeyStorage {
 public:
  // The least time between two tries of a store that did not answer.
  static constexpr std::chrono::seconds kRetryPause{1};

  KeyStorage(std::shared_ptr<SecretStore> secrets, std::filesystem::path data_dir)
      : secrets_(std::move(secrets)), data_dir_(std::move(data_dir)) {}

  // The stored key (after moving a key file of an earlier version in), or
  // a new one, stored for the next start, when none is stored. Nullopt, with
  // the reason on standard error, when the credential store does not answer
  // or does not take the new key (unreachable() is then true), or when its
  // entry holds no key (the data then waits for a key restore).
  std::optional<DataKey> Load();

  // Load again, when the last one found the store not answering and the
  // retry pause has passed since; nullopt at once otherwise, and while
  // another thread is trying.
  std::optional<DataKey> Retry();

  // Whether the last try found the credential store not answering.
  bool unreachable() const;

  // Stores `key` in place of the stored one. 503 CREDENTIAL_STORE_UNAVAILABLE
  // when the store does not take it; the stored key is then unchanged.
  Status Store(const DataKey& key);

  // Removes the stored key (a test route takes the key away).
  Status Remove();

  // Whether the store answers now: a read of the entry.
  Status Probe();

 private:
  // The key of "database.key" moved into the store; nothing when there is
  // no such file. The file stays when the store does not keep the key.
  Status MoveKeyFile();
  std::optional<DataKey> LoadOnce();
  void SetUnreachable(bool unreachable);

  std::shared_ptr<SecretStore> secrets_;
  std::filesystem::path data_dir_;
  std::mutex retry_;  // held by the one thread that tries again
  mutable std::mutex mu_;
  bool unreachable_ = false;
  std::chrono::steady_clock::time_point last_try_{};
};

}  // namespace devbackend
