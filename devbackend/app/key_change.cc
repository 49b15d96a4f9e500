#include "app/key_change.h"

#include <cstdio>

#include "app/key_choice.h"
#include "storage/key_check.h"
#include "storage/log_key_change.h"
#include "storage/processing_log.h"

namespace devbackend {
namespace {

void Report(const ApiError& error, const char* what) {
  std::fprintf(stderr, "ERROR: %s; %s\n", error.detail.c_str(), what);
}

}  // namespace

Status ChangeKey(KeyStorage& keys, Database& db, const DataKey& key, bool deletes, const KeyChangeCheck& allowed,
                 const std::function<Status(Connection&)>& change) {
  const StallLimit stall_limit;
  const auto turn = keys.TakeTurn();
  if (!turn.owns_lock()) return CredentialStoreUnavailable("it is still busy with an earlier call");
  if (auto moved = keys.FinishMove(); !moved.ok()) {
    return CredentialStoreUnavailable(
        "the key of the stored data is not yet in its place in it, and no other key change is made until it is: " +
        moved.error().detail);
  }
  const StoredKeys stored = TRY(keys.Read());
  const std::string_view staging = TRY(db.With([&](Connection& c) -> ErrorOr<std::string_view> {
    if (allowed) TRY(allowed(c, stored));
    return ChooseStagingEntry(c, stored);
  }));
  // The change rewrites the log's proof: what the store holds is read anew.
  TRY(db.log_proofs().Refresh());
  const KeptKey kept{key, keys.NextChange(stored), deletes};
  TRY(keys.Stage(staging, kept));
  // Nothing is sealed under a key whose change did not commit.
  const auto unstage = [&] {
    if (auto removed = keys.Unstage(staging); !removed.ok()) Report(removed.error(), "the staged key stays");
  };
  Status changed = Ok();
  try {
    changed = LoggedTransaction(db, [&](Connection& c) -> Status {
      if (allowed) TRY(allowed(c, stored));
      return change(c);
    });
  } catch (const DatabaseError&) {
    unstage();
    throw;
  }
  if (!changed.ok()) {
    unstage();
    return changed;
  }
  // The newest change: every staging entry holds its key, a key of an
  // earlier change or one of a change that never committed.
  KeyMove move{kept, {kStagingEntries.begin(), kStagingEntries.end()}};
  keys.MakeDue(std::move(move));
  keys.set_held_beside_entry(false);
  if (auto moved = keys.FinishMove(); !moved.ok()) {
    Report(moved.error(), "the new database key is staged, and moved into place once the credential store takes it");
  }
  db.log_proofs().Flush();
  return Ok();
}

Status RestoreKey(KeyStorage& keys, Database& db, const DataKey& key) {
  // What the data alone tells is asked first, also of a store that does not
  // answer.
  TRY(db.With([&](Connection& c) { return JudgeRestore(c, std::nullopt, key); }));
  const auto allowed = [&](Connection& c, const StoredKeys& stored) { return JudgeRestore(c, stored, key); };
  return ChangeKey(keys, db, key, /*deletes=*/false, allowed, [&](Connection& c) -> Status {
    TRY(CarryLogOver(c, key));
    StoreKeyCheck(c, key);
    HoldKey(c, key);
    return Ok();
  });
}

ErrorOr<DeletedData> DeleteAllDataAndRotateKey(KeyStorage& keys, Database& db) {
  const DataKey fresh = DataKey::Generate();
  DeletedData deleted;
  TRY(ChangeKey(keys, db, fresh, /*deletes=*/true, {}, [&](Connection& c) -> Status {
    std::optional<DataKey> previous;
    if (c.key()) previous = *c.key();
    deleted = DeleteAllData(c);
    StoreKeyCheck(c, fresh);
    HoldKey(c, fresh);
    TRY(StartLogUnderNewKey(c, previous, "delete_all_data",
                            {{"documents", deleted.documents}, {"projects", deleted.projects}}));
    return Ok();
  }));
  return deleted;
}

}  // namespace devbackend
