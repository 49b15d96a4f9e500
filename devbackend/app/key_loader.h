// Brings the database key into use without holding up the start. The
// credential store may be locked, and unlocking it is a prompt that waits for
// the user as long as the user likes (nothing cancels it: it is theirs to
// answer). The backend answers meanwhile; the routes that need the key answer
// 503 CREDENTIAL_STORE_UNAVAILABLE, which the frontend shows with "Try
// again", and trying again picks the key up as soon as the store gives it,
// also when the user unlocked it elsewhere while the prompt still waits.
//
// A key is made only where no data can be lost by it: when the store answers
// that it holds no entry (a locked entry, a dismissed or cancelled prompt or
// any error is a store that did not answer), and the database holds neither
// sealed data nor the check value of a key it was used with. Such a store
// waits for its key to be restored instead (423 KEY_RECOVERY_REQUIRED).
// Which key is held otherwise is app/key_choice.h's to decide.
//
// A store that answered without a key that opens the data (no entry, or one
// whose key does not open it) is looked at again every kLookAgainPause while
// requests come, in the background: an entry that appears meanwhile (the
// keyring put back from a backup, say) brings the key without a restart.
//
// The credential store is read before the database lock is taken and
// written after it is released. What could not be done when a key change or
// a load ended (the key's move into place, the removal of a key staged for a
// change that did not commit, the processing log's proof) is done once the
// store answers again, tried again by the requests that come, at most once
// per kRetryPause.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "app/key_storage.h"
#include "storage/database.h"

namespace devbackend {

class KeyLoader : public std::enable_shared_from_this<KeyLoader> {
 public:
  // The least time between two tries of a store that did not answer.
  static constexpr std::chrono::seconds kRetryPause{1};
  // How long after a load began requests wait for it while it is still
  // looking (not for a prompt): a store that answers does so in
  // milliseconds, and one that stalls holds up the first requests only.
  static constexpr std::chrono::seconds kLookWait{5};
  // The least time between two looks at a store that answered without the
  // data's key.
  static constexpr std::chrono::seconds kLookAgainPause{3};

  KeyLoader(std::shared_ptr<KeyStorage> keys, std::shared_ptr<Database> db)
      : keys_(std::move(keys)), db_(std::move(db)) {}

  // Starts the first load on a thread of its own; the key counts as not
  // given by the store until it ends.
  void Start();

  // One load on this thread, what Start runs in the background: the key
  // read (or made), and where the store does not answer, the user asked to
  // unlock it and the key read again.
  void Load();

  // For a request that may need the key. Waits for a load that is still
  // looking; where the last one found the store not answering, tries again,
  // at most once per kRetryPause: without asking the user while a prompt is
  // up, otherwise in the background with a prompt where the store is locked.
  // Writes what still waits to be written, and looks again at a store that
  // answered without the data's key, in the background.
  void Await();

  // The key of a store that keeps plain text, which must be sealed before it
  // is opened (storage/store_file.h): read, or made, on this thread, asking
  // the user to unlock the store where it is locked. Nullopt, with the
  // reason on standard error, when there is none to be had.
  static std::optional<DataKey> LoadBeforeOpen(KeyStorage& keys);

 private:
  enum class Phase { kLooking, kPrompting, kSettled };
  enum class Outcome { kHeld, kAwaitsRestore, kUnreachable };

  void Launch();  // under mu_
  Outcome Attempt();
  Outcome Unreachable(const ApiError& error);
  void SetPhase(Phase phase, std::optional<Outcome> outcome = std::nullopt);
  // Starts a background try of what waits to be written, when due.
  void RetryUnwritten();
  // Starts a background look at a store that answered without the data's
  // key, when due (under mu_).
  void LookAgain();

  std::shared_ptr<KeyStorage> keys_;
  std::shared_ptr<Database> db_;
  std::mutex mu_;
  std::condition_variable changed_;
  Phase phase_ = Phase::kSettled;
  Outcome outcome_ = Outcome::kUnreachable;
  std::chrono::steady_clock::time_point last_try_{};
  bool retrying_ = false;
  std::chrono::steady_clock::time_point last_retry_{};
  bool looking_again_ = false;
};

}  // namespace devbackend
