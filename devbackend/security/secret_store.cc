/*
 * Builds the credential store's 503 error and keeps per-thread counters marking background calls,
 * short-deadline calls and stall limits, which WaitEnd uses to bound a wait. Because the counters
 * are thread_local, a scope object affects only its own thread's calls. The in-memory test store
 * guards its entries and state with one mutex and checks its state before each read, write or
 * removal.
 */
#include "security/secret_store.h"

#include <sodium.h>

#include <algorithm>

namespace devbackend {

ApiError CredentialStoreUnavailable(const std::string& why) {
  return {503, "CREDENTIAL_STORE_UNAVAILABLE", "The system credential store could not be used (" + why + ")."};
}

namespace {
// These are counts rather than flags, so nested scopes on one thread stay active until the
// outermost one ends.
thread_local int background_calls = 0;
thread_local int short_deadline_calls = 0;
thread_local int stall_limits = 0;
// This only counts while stall_limits is above zero; until() ignores it otherwise.
thread_local std::chrono::steady_clock::time_point stall_limit_until;
}  // namespace

BackgroundCalls::BackgroundCalls() { ++background_calls; }
BackgroundCalls::~BackgroundCalls() { --background_calls; }
bool BackgroundCalls::active() { return background_calls > 0; }

ShortDeadlineCalls::ShortDeadlineCalls() { ++short_deadline_calls; }
ShortDeadlineCalls::~ShortDeadlineCalls() { --short_deadline_calls; }
bool ShortDeadlineCalls::active() { return short_deadline_calls > 0; }

StallLimit::StallLimit() {
  // Only the outermost limit starts the clock; inner ones leave the running limit unchanged.
  if (stall_limits++ == 0) Answered();
}
StallLimit::~StallLimit() { --stall_limits; }

std::optional<std::chrono::steady_clock::time_point> StallLimit::until() {
  if (stall_limits == 0) return std::nullopt;
  return stall_limit_until;
}

// This runs even when no limit lives; the next outermost StallLimit resets it anyway.
void StallLimit::Answered() { stall_limit_until = std::chrono::steady_clock::now() + kDeadlineCap; }

// For example, a 3000 ms wait that starts 1 s before the stall limit ends at that limit, 1 s from
// now.
std::chrono::steady_clock::time_point WaitEnd(std::chrono::milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  const auto limit = StallLimit::until();
  return limit ? std::min(end, *limit) : end;
}

Status InMemorySecretStore::Refusal() const {
  // kUnavailable falls through to the final return.
  switch (state_) {
    case State::kUnlocked:
      return Ok();
    case State::kLocked:
      return CredentialStoreUnavailable("the keyring is locked");
    case State::kUnavailable:
      break;
  }
  return CredentialStoreUnavailable("unavailable in this test");
}

ErrorOr<std::optional<std::string>> InMemorySecretStore::Read(std::string_view name) {
  std::lock_guard lock(mutex_);
  TRY(Refusal());
  auto found = entries_.find(name);
  if (found == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

Status InMemorySecretStore::Write(std::string_view name, std::string_view secret) {
  std::lock_guard lock(mutex_);
  TRY(Refusal());
  entries_.insert_or_assign(std::string(name), std::string(secret));
  return Ok();
}

Status InMemorySecretStore::Remove(std::string_view name) {
  std::lock_guard lock(mutex_);
  TRY(Refusal());
  // The string's bytes are zeroed before the erase; a missing name still counts as removed.
  if (auto found = entries_.find(name); found != entries_.end()) {
    sodium_memzero(found->second.data(), found->second.size());
    entries_.erase(found);
  }
  return Ok();
}

Status InMemorySecretStore::Unlock() {
  std::lock_guard lock(mutex_);
  // Unlocked and unavailable stores never prompt: they return their refusal (Ok or 503) and leave
  // unlock_prompts_ unchanged.
  if (state_ != State::kLocked) return Refusal();
  ++unlock_prompts_;
  switch (unlock_answer_) {
    case UnlockAnswer::kUnlocks:
      state_ = State::kUnlocked;
      return Ok();
    case UnlockAnswer::kDismisses:
      return CredentialStoreUnavailable("the unlock prompt was dismissed");
    case UnlockAnswer::kCancelled:
      break;
  }
  return CredentialStoreUnavailable("the unlock prompt was cancelled");
}

void InMemorySecretStore::SetState(State state, UnlockAnswer unlock_answer) {
  std::lock_guard lock(mutex_);
  state_ = state;
  unlock_answer_ = unlock_answer;
}

int InMemorySecretStore::unlock_prompts() const {
  std::lock_guard lock(mutex_);
  return unlock_prompts_;
}

}  // namespace devbackend
