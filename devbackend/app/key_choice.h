// Which keys the stored data gets: decided here alone, by the rule of
// app/key_storage.h, at the start (ChooseKey) and for a key change
// (JudgeRestore, ChooseStagingEntry), under the database lock, with the
// entries read before it; nothing here calls the credential store.
//
// At the start:
// - The newest staged key of a change after the entry's whose commit the
//   stored data records is the data's key: held, and moved into the entry,
//   with the keys the entry keeps where its change is a key restore, and
//   without them where it is a deletion of all data (app/key_storage.h).
//   The data records a commit by its check value (storage/key_check.h).
//   Two other records are taken for it too: a key staged by an earlier
//   version, which numbered no change, is taken where the data names it, as
//   that version took it; and a deletion's key, made afresh for it, that
//   opens a stored value was used, so its deletion committed. Where the
//   check value is gone or names no key the store keeps (an editor of the
//   files removed or changed it), a staged key the data names is taken, so
//   that no such edit makes a key leave.
// - Otherwise the entry's key is held, with the keys it keeps. Every other
//   staged key is removed: one of an earlier change than the entry's is
//   retired, one of a later change never committed.
// - A key file of an earlier version ("database.key") is read only where
//   the store holds no entry for the directory, and moved in only where
//   sealed data is stored and its key opens all of it, as the store of that
//   version, sealed under it alone, does. Over a store with nothing sealed it
//   stays where it is, and the data goes on as without it (a fresh key, or
//   the wait for a restore where the check value names a key): no key from
//   the data directory ever seals new data.
// - Where no key is held and the store holds nothing keyed, a first key is
//   made; where it holds something keyed, the data waits for its key.
//
// A key restore takes a key the credential store keeps for the data, or one
// that opens the data stored now (any key fits a store without data), and
// is refused (409 KEY_MISMATCH) otherwise; it keeps the keys it replaces, so
// it takes no key away.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "app/key_storage.h"
#include "core/error_or.h"
#include "storage/database.h"

namespace devbackend {

struct KeyChoice {
  std::optional<KeptKey> hold;      // the key new values are sealed under; none: the data waits for its key
  std::vector<DataKey> keeps;       // the keys held beside it
  bool make = false;                // nothing is stored and no key is kept: make the first
  bool move_file_in = false;        // the key file's key (`hold`) goes into the empty entry
  const char* file_left = nullptr;  // a key file is there and stays where it is, for this reason
  std::optional<KeyMove> move;      // what the start moves into place, or removes
  size_t dropped = 0;               // staged keys of changes that never committed, which `move` removes
};

// `file_key` is the key file's key, where there is a readable one.
KeyChoice ChooseKey(Connection& c, const StoredKeys& stored, const std::optional<DataKey>& file_key);

// Nothing where a key restore may put `key` in place: it is one of `kept`,
// the keys the credential store keeps for the data, or it opens the data
// stored now; otherwise 409 KEY_MISMATCH.
Status JudgeRestore(Connection& c, const std::vector<DataKey>& kept, const DataKey& key);

// The keys the credential store keeps for the data: the entry's key and the
// keys it keeps, and those the connection holds, each once, and `left_out`
// left out (a key restore keeps these beside its own).
std::vector<DataKey> KeptKeys(Connection& c, const StoredKeys& stored, const DataKey* left_out = nullptr);

// The staging entry a key change stages its key in: one that holds no key
// of a change after the entry's; 503 where both do.
ErrorOr<std::string_view> ChooseStagingEntry(const StoredKeys& stored);

}  // namespace devbackend
