#include "app/key_change.h"

#include <cstdio>

#include "app/key_choice.h"
#include "storage/processing_log.h"

namespace devbackend {
namespace {

void Report(const ApiError& error, const char* what) {
  std::fprintf(stderr, "ERROR: %s%s\n", error.detail.c_str(), what);
}

// Makes room for the new key in the staged entry, where a key an earlier
// change staged is there; false where there is none to be made.
ErrorOr<bool> MakeRoomToStage(KeyStorage& keys, const StoredKeys& stored, StagedKeyPlan plan) {
  switch (plan) {
    case StagedKeyPlan::kFree:
      return true;
    case StagedKeyPlan::kNoRoom:
      return false;
    case StagedKeyPlan::kPutInPlaceFirst:
      break;
  }
  if (auto placed = keys.PutInPlace(*stored.staged); !placed.ok()) {
    return CredentialStoreUnavailable(
        "the key of the stored data is not yet in its place in it, and no other key is staged until it is: " +
        placed.error().detail);
  }
  return true;
}

}  // namespace

Status ChangeKey(KeyStorage& keys, Database& db, const DataKey& key, const KeyChangeCheck& allowed,
                 const std::function<Status(Connection&)>& change) {
  const StallLimit stall_limit;
  const auto turn = keys.TakeTurn();
  if (!turn.owns_lock()) return CredentialStoreUnavailable("it is still busy with an earlier call");
  const StoredKeys stored = TRY(keys.Read());
  const StagedKeyPlan plan = TRY(db.With([&](Connection& c) -> ErrorOr<StagedKeyPlan> {
    if (allowed) TRY(allowed(c, stored));
    return PlanForStagedKey(c, stored);
  }));
  // The change rewrites the log's proof: what the store holds is read anew.
  TRY(db.log_proofs().Refresh());
  const bool staged = TRY(MakeRoomToStage(keys, stored, plan));
  if (staged) TRY(keys.Stage(key));
  // Nothing is sealed under a key whose change did not commit.
  const auto unstage = [&] {
    if (!staged) return;
    if (auto removed = keys.Unstage(); !removed.ok()) Report(removed.error(), "");
  };
  try {
    Status changed = LoggedTransaction(db, [&](Connection& c) -> Status {
      if (allowed) TRY(allowed(c, stored));
      TRY(change(c));
      // Unstaged, the key is in no entry until it is put in place.
      if (!staged) c.OnCommit([&c] { c.set_key_unkept(true); });
      c.AfterCommit([&keys, &db, key, staged] {
        keys.set_held_beside_entry(false);
        if (auto placed = keys.PutInPlace(key); !placed.ok()) {
          Report(placed.error(), staged ? "; the new database key is staged but not yet in place, until the "
                                          "credential store takes it"
                                        : "; the new database key is in no entry of the credential store yet, and "
                                          "nothing is stored under it until it is");
        } else {
          KeyKeptNow(db, key);
        }
      });
      return Ok();
    });
    if (changed.ok()) {
      db.log_proofs().Flush();
    } else {
      unstage();
    }
    return changed;
  } catch (const DatabaseError&) {
    unstage();
    throw;
  }
}

void KeyKeptNow(Database& db, const DataKey& key) {
  db.With([&](Connection& c) {
    if (c.key() && SameKey(*c.key(), key)) c.set_key_unkept(false);
    return 0;
  });
}

}  // namespace devbackend
