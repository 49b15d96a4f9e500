#include "app/key_loader.h"

#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/key_choice.h"
#include "storage/key_check.h"
#include "storage/log_proof.h"

namespace devbackend {
namespace {

void Report(const ApiError& error, const char* what) {
  std::fprintf(stderr, "ERROR: %s; %s\n", error.detail.c_str(), what);
}

}  // namespace

void KeyLoader::Start() {
  db_->With([](Connection& c) {
    c.set_key_unreachable(true);
    return 0;
  });
  std::lock_guard lock(mu_);
  Launch();
}

void KeyLoader::Launch() {
  phase_ = Phase::kLooking;
  last_try_ = std::chrono::steady_clock::now();
  // The thread keeps what it uses alive: a prompt may outlast the server.
  std::thread([self = shared_from_this()] { self->Load(); }).detach();
}

void KeyLoader::SetPhase(Phase phase, std::optional<Outcome> outcome) {
  {
    std::lock_guard lock(mu_);
    phase_ = phase;
    if (outcome) outcome_ = *outcome;
  }
  changed_.notify_all();
}

void KeyLoader::Load() {
  // Requests wait for this load for kLookWait at most, not for its calls.
  const BackgroundCalls background;
  {
    std::lock_guard lock(mu_);
    phase_ = Phase::kLooking;
    last_try_ = std::chrono::steady_clock::now();
  }
  try {
    Outcome outcome = Attempt();
    if (outcome == Outcome::kUnreachable) {
      SetPhase(Phase::kPrompting, outcome);
      if (auto unlocked = keys_->Unlock(); !unlocked.ok()) {
        Report(unlocked.error(), "the stored data waits until the credential store answers");
      }
      // Also after a dismissed prompt: the store may have been unlocked
      // some other way meanwhile.
      SetPhase(Phase::kLooking);
      outcome = Attempt();
    }
    SetPhase(Phase::kSettled, outcome);
  } catch (const DatabaseError&) {
    // The store was closed: the process is ending.
    SetPhase(Phase::kSettled);
  }
}

KeyLoader::Outcome KeyLoader::Unreachable(const ApiError& error) {
  Report(error, "no key is read or made until the credential store answers");
  db_->With([](Connection& c) {
    c.set_key_unreachable(true);
    return 0;
  });
  return Outcome::kUnreachable;
}

KeyLoader::Outcome KeyLoader::Attempt() {
  // The key file is read before the turn is taken: a file that does not
  // answer holds up no call to the store.
  std::optional<DataKey> file_key;
  if (auto file = keys_->ReadKeyFile(); file.ok()) {
    file_key = std::move(file.value());
  } else {
    // Perhaps the only copy of a key: it stays for the user to restore.
    Report(file.error(), "it is left in place");
  }
  const auto turn = keys_->TakeTurn();
  if (!turn.owns_lock()) return Unreachable(CredentialStoreUnavailable("it is still busy with an earlier call"));
  // A key restored meanwhile is the newer word.
  if (db_->With([](Connection& c) { return c.key() && CheckKeyAccess(c) == KeyAccess::kOpen; })) {
    return Outcome::kHeld;
  }
  // What this process left due goes first: a key it staged for a change it
  // saw fail is its own to remove, and is not read as one a stop left.
  if (keys_->work_due()) static_cast<void>(keys_->FinishDue());
  const auto stored = keys_->Read();
  if (!stored.ok()) return Unreachable(stored.error());
  KeyChoice choice = db_->With([&](Connection& c) { return ChooseKey(c, stored.value(), file_key); });

  if (choice.file_left) {
    std::fprintf(stderr, "tavrin-backend: %s is left where it is: %s\n", keys_->key_file().c_str(),
                 choice.file_left);
  }
  if (choice.move_file_in) {
    if (auto kept = keys_->StoreFirst(choice.hold->key); !kept.ok()) return Unreachable(kept.error());
    keys_->RemoveKeyFile();
  }
  if (choice.make) {
    DataKey fresh = DataKey::Generate();
    if (auto kept = keys_->StoreFirst(fresh); !kept.ok()) return Unreachable(kept.error());
    choice.hold = KeptKey{std::move(fresh), KeyStorage::kFirstChange};
  }
  if (choice.move) {
    // A change this process committed meanwhile is newer than what the
    // store held when it was read.
    if (!keys_->MakeDue(*choice.move)) return Outcome::kHeld;
    if (choice.kept_unread > 0) {
      std::fprintf(stderr,
                   "tavrin-backend: %zu staged key(s) of key changes whose commit the stored data does not show are "
                   "kept beside the data's key\n",
                   choice.kept_unread);
    }
    if (auto done = keys_->FinishDue(); !done.ok()) {
      // Sealing under an older key before a staged deletion is recorded as
      // not committed would let a later start retire that key.
      if (choice.hold_once_moved && keys_->entry_due()) return Unreachable(done.error());
      Report(done.error(), "what the start settles in the credential store is done once it answers");
    }
  }
  const bool opens = db_->Transaction([&](Connection& c) {
    c.set_key_unreachable(false);
    if (!choice.hold) return false;
    // A first key, made here or moved in from the key file, is recorded as
    // its data's first change.
    if (choice.make || choice.move_file_in) StoreKeyCheck(c, choice.hold->key, choice.hold->change);
    HoldKey(c, choice.hold->key, choice.keeps);
    return CheckKeyAccess(c) == KeyAccess::kOpen;
  });
  if (!opens) return Outcome::kAwaitsRestore;
  // Requests append to the processing log from what this process knows of
  // its proof; a store that does not answer now is asked by the first.
  static_cast<void>(db_->log_proofs().Know());
  return Outcome::kHeld;
}

void KeyLoader::RetryUnwritten() {
  if (!keys_->work_due() && !db_->log_proofs().pending()) return;
  {
    std::lock_guard lock(mu_);
    const auto now = std::chrono::steady_clock::now();
    if (retrying_ || now - last_retry_ < kRetryPause) return;
    retrying_ = true;
    last_retry_ = now;
  }
  // With the deadlines of a request: a stalled store holds the turn no
  // longer than it would hold up a request.
  std::thread([self = shared_from_this()] {
    const StallLimit stall_limit;
    if (self->keys_->work_due()) {
      const auto turn = self->keys_->TakeTurn();
      if (turn.owns_lock()) static_cast<void>(self->keys_->FinishDue());
    }
    self->db_->log_proofs().Flush();
    std::lock_guard lock(self->mu_);
    self->retrying_ = false;
  }).detach();
}

void KeyLoader::LookAgain() {
  const auto now = std::chrono::steady_clock::now();
  if (looking_again_ || now - last_try_ < kLookAgainPause) return;
  looking_again_ = true;
  last_try_ = now;
  // With the deadlines of a request, as the retried move; no request waits
  // for it, and no prompt is asked for: the store answered.
  std::thread([self = shared_from_this()] {
    const StallLimit stall_limit;
    Outcome outcome = Outcome::kAwaitsRestore;
    try {
      outcome = self->Attempt();
    } catch (const DatabaseError&) {
      // The store was closed: the process is ending.
    }
    {
      std::lock_guard lock(self->mu_);
      self->looking_again_ = false;
      if (self->phase_ == Phase::kSettled && self->outcome_ == Outcome::kAwaitsRestore) self->outcome_ = outcome;
    }
    self->changed_.notify_all();
  }).detach();
}

void KeyLoader::Await() {
  RetryUnwritten();
  std::unique_lock lock(mu_);
  const auto looked = [&] { return phase_ != Phase::kLooking; };
  changed_.wait_until(lock, last_try_ + kLookWait, looked);
  if (phase_ == Phase::kLooking) return;
  if (phase_ == Phase::kSettled && outcome_ == Outcome::kAwaitsRestore) {
    LookAgain();
    return;
  }
  if (outcome_ != Outcome::kUnreachable) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_try_ < kRetryPause) return;
  if (phase_ == Phase::kSettled) {
    Launch();
    changed_.wait_until(lock, last_try_ + kLookWait, looked);
    return;
  }
  // A prompt is up; the user may have unlocked the store some other way.
  last_try_ = now;
  lock.unlock();
  const StallLimit stall_limit;
  const Outcome outcome = Attempt();
  lock.lock();
  if (phase_ == Phase::kPrompting) outcome_ = outcome;
}

std::optional<DataKey> KeyLoader::LoadBeforeOpen(KeyStorage& keys) {
  // Nothing is served yet: no request waits for these calls.
  const BackgroundCalls background;
  const auto turn = keys.TakeTurn();
  if (auto unlocked = keys.Unlock(); !unlocked.ok()) {
    Report(unlocked.error(), "the store cannot be opened without its key");
    return std::nullopt;
  }
  const auto stored = keys.Read();
  if (!stored.ok()) {
    Report(stored.error(), "the store cannot be opened without its key");
    return std::nullopt;
  }
  if (stored.value().key) return stored.value().key->key;
  if (stored.value().entry || !stored.value().staged.empty()) return std::nullopt;
  // A store of those versions holds nothing sealed, which a key file's key
  // could open: it gets a key of its own, and the file stays where it is
  // (no key from the data directory ever seals new data).
  if (std::filesystem::exists(keys.key_file())) {
    std::fprintf(stderr, "tavrin-backend: %s is left where it is: the store beside it holds nothing sealed\n",
                 keys.key_file().c_str());
  }
  DataKey key = DataKey::Generate();
  if (auto kept = keys.StoreFirst(key); !kept.ok()) {
    Report(kept.error(), "the store cannot be opened without its key");
    return std::nullopt;
  }
  return key;
}

}  // namespace devbackend
