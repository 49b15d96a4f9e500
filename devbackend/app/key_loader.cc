#include "app/key_loader.h"

#include <cstdio>
#include <thread>

#include "storage/key_check.h"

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

KeyLoader::Outcome KeyLoader::Attempt() {
  auto outcome = db_->Transaction([&](Connection& c) -> ErrorOr<Outcome> {
    // A key restored meanwhile is the newer word.
    if (c.key()) return Outcome::kHeld;
    const KeyFacts facts{RecordedKeyCheck(c), [&c](const DataKey& key) { return KeyOpensData(c, key); }};
    auto stored = keys_->Read(facts);
    if (!stored.ok()) {
      c.set_key_unreachable(true);
      return stored.error();
    }
    c.set_key_unreachable(false);
    if (stored.value().key) {
      HoldKey(c, std::move(*stored.value().key));
      return Outcome::kHeld;
    }
    if (stored.value().entry || HoldsKeyedData(c)) return Outcome::kAwaitsRestore;
    DataKey fresh = DataKey::Generate();
    if (auto kept = keys_->StoreFirst(fresh); !kept.ok()) {
      c.set_key_unreachable(true);
      return kept.error();
    }
    StoreKeyCheck(c, fresh);
    HoldKey(c, std::move(fresh));
    return Outcome::kHeld;
  });
  if (!outcome.ok()) {
    Report(outcome.error(), "no key is read or made until the credential store answers");
    return Outcome::kUnreachable;
  }
  return outcome.value();
}

void KeyLoader::Await() {
  std::unique_lock lock(mu_);
  changed_.wait_for(lock, kLookWait, [&] { return phase_ != Phase::kLooking; });
  if (phase_ == Phase::kLooking || outcome_ != Outcome::kUnreachable) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_try_ < kRetryPause) return;
  if (phase_ == Phase::kSettled) {
    Launch();
    changed_.wait_for(lock, kLookWait, [&] { return phase_ != Phase::kLooking; });
    return;
  }
  // A prompt is up; the user may have unlocked the store some other way.
  last_try_ = now;
  lock.unlock();
  const Outcome outcome = Attempt();
  lock.lock();
  if (phase_ == Phase::kPrompting) outcome_ = outcome;
}

std::optional<DataKey> KeyLoader::LoadBeforeOpen(KeyStorage& keys) {
  if (auto unlocked = keys.Unlock(); !unlocked.ok()) {
    Report(unlocked.error(), "the store cannot be opened without its key");
    return std::nullopt;
  }
  // A store of those versions holds nothing sealed and no check value.
  auto stored = keys.Read({std::nullopt, [](const DataKey&) { return true; }});
  if (!stored.ok()) {
    Report(stored.error(), "the store cannot be opened without its key");
    return std::nullopt;
  }
  if (stored.value().key) return std::move(stored.value().key);
  if (stored.value().entry) return std::nullopt;
  DataKey fresh = DataKey::Generate();
  if (auto kept = keys.StoreFirst(fresh); !kept.ok()) {
    Report(kept.error(), "the store cannot be opened without its key");
    return std::nullopt;
  }
  return fresh;
}

}  // namespace devbackend
