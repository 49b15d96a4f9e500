#include "app/key_change.h"

#include <cstdio>

#include "app/key_choice.h"
#include "storage/processing_log.h"

namespace devbackend {
namespace {

void Report(const ApiError& error, const char* what) {
  std::fprintf(stderr, "ERROR: %s%s\n", error.detail.c_str(), what);
}

// A key still staged by an earlier change that the stored data may need is
// put in place, as the new key is staged in the same entry.
Status SettleEarlierChange(KeyStorage& keys, Database& db) {
  const StoredKeys stored = TRY(keys.Read());
  if (!stored.staged) return Ok();
  if (!db.With([&](Connection& c) { return DataNeedsStagedKey(c, stored); })) return Ok();
  if (auto placed = keys.PutInPlace(*stored.staged); !placed.ok()) {
    return CredentialStoreUnavailable(
        "the key of the stored data is not yet in its place in it, and no other key is staged until it is: " +
        placed.error().detail);
  }
  return Ok();
}

}  // namespace

Status ChangeKey(KeyStorage& keys, Database& db, const DataKey& key,
                 const std::function<Status(Connection&)>& change) {
  const auto turn = keys.TakeTurn();
  if (!turn.owns_lock()) return CredentialStoreUnavailable("it is still busy with an earlier call");
  TRY(SettleEarlierChange(keys, db));
  TRY(keys.Stage(key));
  // Nothing is sealed under a key whose change did not commit.
  const auto unstage = [&] {
    if (auto removed = keys.Unstage(); !removed.ok()) Report(removed.error(), "");
  };
  try {
    Status changed = LoggedTransaction(db, [&](Connection& c) -> Status {
      TRY(change(c));
      c.AfterCommit([&keys, key] {
        if (auto placed = keys.PutInPlace(key); !placed.ok()) {
          Report(placed.error(), "; the new database key is staged but not yet in place, until the credential "
                                 "store takes it");
        }
      });
      return Ok();
    });
    if (!changed.ok()) unstage();
    return changed;
  } catch (const DatabaseError&) {
    unstage();
    throw;
  }
}

}  // namespace devbackend
