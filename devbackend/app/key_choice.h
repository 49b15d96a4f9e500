// Which key the stored data gets, and which keys the credential store keeps
// for it: decided here alone, at the start (ChooseKey) and for a key change
// (JudgeRestore, ChooseStagingEntry), under the database lock, with the
// entries read before it; nothing here calls the credential store.
//
// What the stored data tells of a key is storage/key_check.h's: whether it
// opens one of the stored sealed values, and, where nothing stored could
// tell, whether the check value names it. Sealed values are authentic, so a
// key that opens one is a key the user's data was sealed under at some time;
// but an editor of the files can copy rows back from an earlier copy of the
// store, so such a key is not always the key of the data stored now. What
// the credential store tells is trustworthy: which key belongs to which key
// change, in which order, and which change deleted all data
// (app/key_storage.h).
//
// The rules:
// - A key that opens a stored value leaves the credential store only by the
//   deletion of all data. Nothing here removes or overwrites an entry whose
//   key opens one, unless a deletion of all data committed after the change
//   that key belongs to: what it opens are deleted rows, copied back. A key
//   of an earlier change than the entry's is retired (app/key_storage.h):
//   the change after it deleted all data, or restored a key and found it
//   opening no stored value. It is never held, moved in or handed out,
//   whatever is copied back.
// - A key restore puts its key in the entry and retires the staged ones, so
//   it is refused (409 KEY_MISMATCH) where its key does not open the data,
//   and also where another key the store keeps opens a stored value: the
//   data is then open already, under that key, and the restored key would
//   lock it (old rows copied back open under an older key of the user's
//   too). Refused rather than kept beside it: a third key the store would
//   keep for rows that were deleted once would only keep them readable, and
//   the user's way to them, as the refusal says, is the deletion of all data
//   and then the restore.
// - A key file of an earlier version ("database.key") is read only where the
//   store holds no entry for the directory, and moved in only where sealed
//   data is stored and its key opens all of it, as the store of that
//   version, sealed under it alone, does. Over a store with nothing sealed
//   it stays where it is, and the data goes on as without it (a fresh key,
//   or the wait for a restore where the check value names a key): no key
//   from the data directory ever seals new data.
// - Where a key change left its key staged (its move into place failed, or
//   the process stopped between its commit and the move), the stored data
//   tells whether it committed: only a committed change seals under its key
//   or records its check value. The newest staged key the data names is
//   held and moved into place, retiring the keys of that change and of
//   earlier ones; staged keys of later changes, which the data does not
//   name, stay until a later change stages over them. Where the entry's key
//   opens stored values too and the staged key's change is a key restore
//   (rows of the older key copied back), the staged key, the newer, is held
//   and both stay, until the deletion of all data; the status asks for a
//   backup of the key held. Where the data names no staged key, the entry's
//   key is held; where it names neither that nor any staged key but holds
//   something keyed, the files and the credential store disagree: no key is
//   held, every key is kept, and the data waits for its key.
// - A key change stages its key in a staging entry the data does not need:
//   one that is empty, holds a retired key, or holds a key that is neither
//   held nor opens a stored value. The second staging entry is there for
//   the deletion of all data where the entry's key and the staged key held
//   beside it both open stored values.
#pragma once

#include <optional>
#include <string_view>

#include "app/key_storage.h"
#include "core/error_or.h"
#include "storage/database.h"

namespace devbackend {

struct KeyChoice {
  std::optional<KeptKey> hold;      // the key to hold; none: the data waits for its key
  bool make = false;                // nothing is stored and no key is kept: make the first
  bool move_file_in = false;        // the key file's key (`hold`) goes into the empty entry
  const char* file_left = nullptr;  // a key file is there and stays where it is, for this reason
  std::optional<KeyMove> move;      // what the start moves into place, or retires
  bool held_beside_entry = false;   // the staged key (`hold`) stays staged beside the entry
  bool disagree = false;            // the files and the credential store disagree
};

// `file_key` is the key file's key, where there is a readable one.
KeyChoice ChooseKey(Connection& c, const StoredKeys& stored, const std::optional<DataKey>& file_key);

// Nothing where a key restore may put `key` in place of the keys `stored`
// (nullopt: not read yet, so only what the data tells of `key` is judged);
// otherwise 409 KEY_MISMATCH, saying why.
Status JudgeRestore(Connection& c, const std::optional<StoredKeys>& stored, const DataKey& key);

// The staging entry a key change stages its key in; 503 where every one
// holds a key the data needs.
ErrorOr<std::string_view> ChooseStagingEntry(Connection& c, const StoredKeys& stored);

}  // namespace devbackend
