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
//
// A keyring may also stall (its daemon stopped, its bus hung). Reading,
// writing and removing wait for an answer only until a deadline; a call
// without an answer by then counts as a store that does not answer. The
// store may still carry out a write or removal that timed out, once it
// answers again: callers treat its outcome as unknown.
//
// Only the requests about the credential store itself call it (a key backup
// or restore, the deletion of all data, what waits for the key at the
// start); every other request works from what this process already knows.
// Those requests must tell a slow keyring from a stalled one: a keyring on a
// busy machine answers late but answers, and must fail none of them, while
// a stalled one must hold none of them for long. So:
// - a call waits kCallDeadline (3 s; a write after a commit too), longer
//   than a busy machine's keyring takes (one that answers within 2 s fails
//   no call);
// - where the store has lately answered slowly, a call waits kSlack times
//   its slowest recent answer, but never longer than kDeadlineCap: slowness
//   is learned from answers, a stall never, as a call without an answer
//   teaches nothing, and neither does a call without a deadline (the
//   background load, which may wait on a stalled store for D-Bus's own
//   timeout);
// - a request waits on the store, for its answers and for its turn, at most
//   kDeadlineCap without any answer (StallLimit), whatever stalled before.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error_or.h"

namespace devbackend {

inline constexpr std::chrono::milliseconds kCallDeadline{3000};
inline constexpr int kSlack = 4;
inline constexpr std::chrono::milliseconds kDeadlineCap{6000};

// While one lives, the calls its thread makes wait for the store as long as
// the store's bus allows, not until the deadlines above: for work that holds
// up no request, such as loading the key in the background.
class BackgroundCalls {
 public:
  BackgroundCalls();
  ~BackgroundCalls();
  BackgroundCalls(const BackgroundCalls&) = delete;
  BackgroundCalls& operator=(const BackgroundCalls&) = delete;
  // Whether one lives on this thread.
  static bool active();
};

// While one lives, the calls its thread makes wait kCallDeadline, not what
// the store's slow answers taught, also in the background: for a write that
// every other request waits for, such as one made under the database lock.
class ShortDeadlineCalls {
 public:
  ShortDeadlineCalls();
  ~ShortDeadlineCalls();
  ShortDeadlineCalls(const ShortDeadlineCalls&) = delete;
  ShortDeadlineCalls& operator=(const ShortDeadlineCalls&) = delete;
  // Whether one lives on this thread.
  static bool active();
};

// While one lives (the first on a thread; those inside it add nothing), the
// calls its thread makes and its waits for a turn at the store end once the
// store has given this thread no answer for kDeadlineCap: since the first
// began, or since the store last answered one of its calls. A request that
// makes several calls, each answered late, goes on; one that meets a
// stalled store ends within kDeadlineCap, also where it first waited for a
// turn that another call held.
class StallLimit {
 public:
  StallLimit();
  ~StallLimit();
  StallLimit(const StallLimit&) = delete;
  StallLimit& operator=(const StallLimit&) = delete;
  // When this thread's waits end; nullopt where no limit lives.
  static std::optional<std::chrono::steady_clock::time_point> until();
  // The store answered a call of this thread: the limit starts again.
  static void Answered();
};

// When a wait of `wait` that starts now ends, within this thread's
// StallLimit.
std::chrono::steady_clock::time_point WaitEnd(std::chrono::milliseconds wait);

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The secret stored under `name`; nullopt only when the store answers
  // that there is no such entry. 503 CREDENTIAL_STORE_UNAVAILABLE when it
  // does not answer by its deadline or the entry is locked.
  virtual ErrorOr<std::optional<std::string>> Read(std::string_view name) = 0;
  // Creates or replaces the entry. 503 CREDENTIAL_STORE_UNAVAILABLE when it
  // was not stored (the keyring is locked: the entry is as it was), or the
  // store does not answer by its deadline (it may still store it later).
  virtual Status Write(std::string_view name, std::string_view secret) = 0;
  // Removes the entry; a missing entry counts as removed.
  // 503 CREDENTIAL_STORE_UNAVAILABLE when the entry is locked, or the store
  // does not answer by its deadline (it may still remove it later).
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
