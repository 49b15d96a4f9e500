// A change of the data's key: a key restore, or the deletion of all data.
//
// The new key, numbered after every change before it, is staged in the
// credential store before the database change commits, the commit records
// it with its number (storage/key_check.h), and it is moved into place after
// the commit (app/key_storage.h; the processing log's proof the same way, by
// the change itself): a stop or a failed commit at any point leaves the old
// keys and log or the new ones, never a mix, and nothing is sealed under a
// key that is in no entry. A store that does not take the staged key changes
// nothing, and a key staged for a change that did not commit is removed by
// this process, which saw it fail (a later start cannot tell it from the key
// of a change whose commit the files hide, and keeps it). A
// change is made only over the keys this process has taken up (a load
// settles a change that a stop left staged), and what is still due from an
// earlier change or from the start is done first; until it can be, no key
// change is made (503).
//
// The credential store is asked before the database lock is taken and
// after it is released; only the log's next proof is staged under it
// (storage/log_proof.h). A change is a request about the credential store:
// it waits for it within a StallLimit (security/secret_store.h).
#pragma once

#include <functional>
#include <vector>

#include "app/key_storage.h"
#include "core/error_or.h"
#include "storage/all_data.h"
#include "storage/database.h"

namespace devbackend {

// Whether the change may be made over the keys the credential store keeps:
// asked before anything is staged, and again inside the change's
// transaction; an error is the change's answer.
using KeyChangeCheck = std::function<Status(Connection&, const StoredKeys&)>;

// The change's own database change, in its transaction: `kept` is the new
// key with its change's number, `keeps` the keys kept beside it.
using KeyChangeStep = std::function<Status(Connection&, const KeptKey& kept, const std::vector<DataKey>& keeps)>;

// Puts `key` in place of the data's key, with the database change that
// `change` makes for it in one transaction (rolled back where `change`
// answers an error, which ChangeKey then answers). `deletes`: the change is
// the deletion of all data, whose key keeps nothing beside it; a key restore
// keeps the keys it replaces. `allowed` may be empty.
Status ChangeKey(KeyStorage& keys, Database& db, const DataKey& key, bool deletes, const KeyChangeCheck& allowed,
                 const KeyChangeStep& change);

// What every change's own database change does with its key: records it
// with its change (storage/key_check.h) and holds it, with `keeps`.
void TakeUpKey(Connection& c, const KeptKey& kept, std::vector<DataKey> keeps);

// Restores a backed-up key, where app/key_choice.h's rule lets it: a key the
// credential store keeps, or one that opens the data already stored (any
// key fits a store without data), whatever check value the file records.
// The processing log comes along where it may (storage/log_key_change.h).
Status RestoreKey(KeyStorage& keys, Database& db, const DataKey& key);

// Removes all data (storage/all_data.h) and puts a new key in place; the
// processing log starts afresh under it with the deletion as its first
// entry. A credential store that does not answer deletes nothing.
ErrorOr<DeletedData> DeleteAllDataAndRotateKey(KeyStorage& keys, Database& db);

}  // namespace devbackend
