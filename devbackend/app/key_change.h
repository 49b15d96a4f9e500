// A change of the data's key: a key restore, or the deletion of all data.
//
// The new key is staged in the credential store ("database-key-next")
// before the database change commits, and put in place of the entry after
// it (the processing log's proof the same way, by the change itself): a
// crash or a failed commit at any point leaves the old key and log or the
// new ones, never a mix, and nothing is sealed under a key that is in no
// entry. A store that does not take the staged key changes nothing.
//
// A key still staged by an earlier change, whose move into place failed, is
// put in place before the new key is staged in the same entry, where the
// stored data may need it (app/key_choice.h); until it can be, no key change
// is made. Where the entry's key is needed too (both open stored values),
// there is no room: a deletion of all data then commits its key unstaged,
// so that neither key leaves the store before the data they open is gone,
// and puts it in place after the commit; until it is there, nothing is
// sealed under it (routes/locked_data.h). A move that fails after the
// commit is tried again once the store answers (KeyStorage::awaiting_move,
// app/key_loader.h).
//
// The credential store is asked before the database lock is taken and
// after it is released; only the log's next proof is staged under it
// (storage/log_proof.h). A change is a request about the credential store:
// it waits for it within a StallLimit (security/secret_store.h).
#pragma once

#include <functional>

#include "app/key_storage.h"
#include "core/error_or.h"
#include "storage/database.h"

namespace devbackend {

// Whether the change may be made over the keys the credential store keeps:
// asked before anything is staged, and again inside the change's
// transaction; an error is the change's answer.
using KeyChangeCheck = std::function<Status(Connection&, const StoredKeys&)>;

// Puts `key` in place of the data's key, with the database change that
// `change` makes for it in one transaction (rolled back where `change`
// answers an error, which ChangeKey then answers). `allowed` may be empty.
Status ChangeKey(KeyStorage& keys, Database& db, const DataKey& key, const KeyChangeCheck& allowed,
                 const std::function<Status(Connection&)>& change);

// `key` is in the entry now: values may be sealed under it again, where it
// is still the key held and a change committed it unstaged.
void KeyKeptNow(Database& db, const DataKey& key);

}  // namespace devbackend
