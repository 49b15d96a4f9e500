// Secrets of one data directory that must not be stored in it: the database
// key, and what proves the processing log's newest entry. Someone who can
// read and write every file of the data directory must still not reach them,
// so they live in the system credential store (the desktop's Secret
// Service).
//
// Entries are named by `name` and by the data directory they belong to, so
// two data directories (the desktop's, a development one, every test's)
// never read or overwrite each other's secrets.
//
// A keyring may be locked. Reading, writing and removing never ask the user
// anything: a locked entry, or a locked keyring where a new entry would go,
// is a store that does not answer, never an entry that is not there. Only
// Unlock asks, and it waits for the user's answer.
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

  // The secret stored under `name`; nullopt only when the store answers
  // that there is no such entry. 503 CREDENTIAL_STORE_UNAVAILABLE when it
  // does not answer or the entry is locked.
  virtual ErrorOr<std::optional<std::string>> Read(std::string_view name) = 0;
  // Creates or replaces the entry. 503 CREDENTIAL_STORE_UNAVAILABLE when it
  // was not stored (the keyring is locked, or the store does not answer);
  // the entry is then as it was.
  virtual Status Write(std::string_view name, std::string_view secret) = 0;
  // Removes the entry; a missing entry counts as removed.
  // 503 CREDENTIAL_STORE_UNAVAILABLE when the store does not answer or the
  // entry is locked.
  virtual Status Remove(std::string_view name) = 0;
  // Unlocks whatever of this data directory's entries, and of the keyring
  // that takes new ones, is locked: the store asks the user (a prompt), and
  // this waits for the answer, however long it takes. Nothing to unlock
  // answers at once. 503 CREDENTIAL_STORE_UNAVAILABLE when the user
  // dismissed the prompt, it was cancelled, or the store does not answer.
  virtual Status Unlock() = 0;
};

// The Secret Service's entries of the data directory `data_dir` (made
// absolute, so one directory named two ways is still one). Calls block on
// D-Bus; they are safe from any thread.
std::unique_ptr<SecretStore> OpenSecretServiceStore(const std::filesystem::path& data_dir);

// Entries in memory, for unit tests, answering as each state of a real
// store answers.
class InMemorySecretStore : public SecretStore {
 public:
  enum class State {
    kUnlocked,
    kLocked,       // reads and writes refused; Unlock answers as `unlock_answer`
    kUnavailable,  // every call fails, as an unreachable store does
  };
  // What the user does with the unlock prompt of a locked store.
  enum class UnlockAnswer { kUnlocks, kDismisses, kCancelled };

  ErrorOr<std::optional<std::string>> Read(std::string_view name) override;
  Status Write(std::string_view name, std::string_view secret) override;
  Status Remove(std::string_view name) override;
  Status Unlock() override;

  void SetState(State state, UnlockAnswer unlock_answer = UnlockAnswer::kUnlocks);
  void SetUnavailable(bool unavailable) { SetState(unavailable ? State::kUnavailable : State::kUnlocked); }
  // How often Unlock asked the user.
  int unlock_prompts() const;

 private:
  Status Refusal() const;  // under mutex_

  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> entries_;
  State state_ = State::kUnlocked;
  UnlockAnswer unlock_answer_ = UnlockAnswer::kUnlocks;
  int unlock_prompts_ = 0;
};

// The error of a store that does not answer, `why` naming the cause.
ApiError CredentialStoreUnavailable(const std::string& why);

}  // namespace devbackend
