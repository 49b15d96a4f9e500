/*
 * Performs database key changes against the credential store in one fixed order. ChangeKey takes
 * the store's turn, refuses while keys are unread or an earlier move is unfinished, checks the
 * change is allowed, stages the new key, and only then runs the change in a logged transaction. A
 * failed transaction unstages the key; a successful one makes the move due and tries to finish it
 * at once. RestoreKey and DeleteAllDataAndRotateKey supply the check and the change step.
 */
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

// The keys the connection holds now, where it has taken them up.
std::optional<std::vector<DataKey>> HeldKeys(Connection& c) {
  // Unknown when the keys are unreachable; otherwise the kept keys plus the current key, if there
  // is one.
  if (c.key_unreachable()) return std::nullopt;
  std::vector<DataKey> held = c.kept_keys();
  if (c.key()) held.push_back(*c.key());
  return held;
}

}  // namespace

Status ChangeKey(KeyStorage& keys, Database& db, const DataKey& key, bool deletes, const KeyChangeCheck& allowed,
                 const KeyChangeStep& change) {
  const StallLimit stall_limit;
  const auto turn = keys.TakeTurn();
  // A turn not owned means another key call holds the store, so this one fails instead of
  // proceeding.
  if (!turn.owns_lock()) return CredentialStoreUnavailable("it is still busy with an earlier call");
  if (db.With([](Connection& c) { return c.key_unreachable(); })) {
    return CredentialStoreUnavailable("the keys it keeps for this data have not been read yet");
  }
  // An earlier change's unfinished move blocks any new change until it completes.
  if (auto done = keys.FinishDue(); !done.ok()) {
    return CredentialStoreUnavailable(
        "what an earlier key change left to do in it is not done yet, and no other key change is made until it is: " +
        done.error().detail);
  }
  const StoredKeys stored = TRY(keys.Read());
  const std::string_view staging = TRY(db.With([&](Connection& c) -> ErrorOr<std::string_view> {
    // The check runs here and again inside the transaction, since the database can change in
    // between.
    if (allowed) TRY(allowed(c, stored));
    return ChooseStagingEntry(stored);
  }));
  // The change rewrites the log's proof: what the store holds is read anew.
  TRY(db.log_proofs().Refresh());
  // The change number comes from the stored keys, so it follows the store's latest change.
  const KeptKey kept{key, keys.NextChange(stored), deletes};
  if (auto staged = keys.Stage(staging, kept); !staged.ok()) {
    // The write may have taken effect all the same.
    keys.Unstage(staging, /*now=*/false);
    return staged;
  }
  std::vector<DataKey> keeps;
  Status changed = Ok();
  try {
    changed = LoggedTransaction(db, [&](Connection& c) -> Status {
      if (allowed) TRY(allowed(c, stored));
      // A deletion keeps no old keys; otherwise the keys to keep beside the new one are computed
      // inside the transaction.
      if (!deletes) keeps = KeptKeys(c, stored, &key);
      return change(c, kept, keeps);
    });
  } catch (const DatabaseError&) {
    // Unstages before rethrowing, so a throwing transaction does not leave the staged key behind.
    keys.Unstage(staging, /*now=*/true);
    throw;
  }
  if (!changed.ok()) {
    keys.Unstage(staging, /*now=*/true);
    return changed;
  }
  // The newest change: every staging entry holds its key, a key a restore
  // keeps beside its own, or one a deletion retires.
  keys.MakeDue(KeyMove{kept.change, kept, keeps, {kStagingEntries.begin(), kStagingEntries.end()}});
  // The data change has already committed, so a failed move is only reported and the call still
  // succeeds.
  if (auto moved = keys.FinishDue(); !moved.ok()) {
    Report(moved.error(), "the new database key is staged, and moved into place once the credential store takes it");
  }
  db.log_proofs().Flush();
  return Ok();
}

void TakeUpKey(Connection& c, const KeptKey& kept, std::vector<DataKey> keeps) {
  // The key check is stored first, then the connection takes up the key together with the keys it
  // keeps.
  StoreKeyCheck(c, kept.key, kept.change);
  HoldKey(c, kept.key, std::move(keeps));
}

Status RestoreKey(KeyStorage& keys, Database& db, const DataKey& key) {
  // What this process knows is asked first, also of a store that does not
  // answer.
  TRY(db.With([&](Connection& c) -> Status {
    const std::optional<std::vector<DataKey>> held = HeldKeys(c);
    // When the held keys are unknown nothing is judged here, and ChangeKey then refuses because
    // the keys have not been read.
    return held ? JudgeRestore(c, *held, key) : Ok();
  }));
  const auto allowed = [&](Connection& c, const StoredKeys& stored) {
    return JudgeRestore(c, KeptKeys(c, stored), key);
  };
  return ChangeKey(keys, db, key, /*deletes=*/false, allowed,
                   [&](Connection& c, const KeptKey& kept, const std::vector<DataKey>& keeps) -> Status {
                     // The log is carried over before the key is taken up.
                     TRY(CarryLogOver(c, key));
                     TakeUpKey(c, kept, keeps);
                     return Ok();
                   });
}

ErrorOr<DeletedData> DeleteAllDataAndRotateKey(KeyStorage& keys, Database& db) {
  const DataKey fresh = DataKey::Generate();
  DeletedData deleted;
  TRY(ChangeKey(keys, db, fresh, /*deletes=*/true, {},
                [&](Connection& c, const KeptKey& kept, const std::vector<DataKey>&) -> Status {
                  std::optional<DataKey> previous;
                  // The current key is captured before deletion and take-up, so the new log can
                  // name the key it follows.
                  if (c.key()) previous = *c.key();
                  deleted = DeleteAllData(c);
                  TakeUpKey(c, kept, {});
                  TRY(StartLogUnderNewKey(c, previous, "delete_all_data",
                                          {{"documents", deleted.documents}, {"projects", deleted.projects}}));
                  return Ok();
                }));
  return deleted;
}

}  // namespace devbackend
