// Which keys the stored data gets: decided here alone, by the rule of
// app/key_storage.h, at the start (ChooseKey) and for a key change
// (JudgeRestore, ChooseStagingEntry), under the database lock, with the
// entries read before it; nothing here calls the credential store.
//
// At the start, every staged key of a change after the entry's is read and
// settled: the start writes the entry anew, numbered as the newest of those
// changes, so that no later start reads any of them again.
// - The newest such change whose commit the stored data shows gives the
//   data's key: a key restore keeps everything beside it, a deletion of all
//   data only the keys of the changes after it. The data shows a commit
//   only by what that commit alone can have written: the check value that
//   records the change with its tag (storage/key_check.h), and for a
//   deletion, whose key was made for it alone, any record of its key's
//   check value or a value sealed under that key. A key staged by an
//   earlier version, which numbered no change, counts where the data names
//   it, as that version took it.
// - Where the data shows none, the entry's key stays the data's key, and
//   every staged key is kept beside it (where the entry holds no key, the
//   newest staged key is the data's key).
// - A staged deletion read as not committed must not become committed once
//   something is sealed under an older key: where one is newer than the
//   data's key, that key seals nothing until the entry records the reading.
// - A staged key of an earlier change than the entry's is in the entry
//   already, or was retired by the deletion whose move wrote it (every move
//   writes every key it keeps): its removal ends that move.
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
  std::optional<KeyMove> move;      // what the start writes to the entry, and the staging entries it removes
  bool hold_once_moved = false;     // `hold` seals nothing before `move` has written the entry
  size_t kept_unread = 0;           // staged keys whose change the data shows no commit of, kept beside
};

// `file_key` is the key file's key, where there is a readable one.
KeyChoice ChooseKey(Connection& c, const StoredKeys& stored, const std::optional<DataKey>& file_key);

// Nothing where a key restore may put `key` in place: it is one of `kept`,
// the keys the credential store keeps for the data, or it opens the data
// stored now; otherwise 409 KEY_MISMATCH.
Status JudgeRestore(Connection& c, const std::vector<DataKey>& kept, const DataKey& key);

// The keys the credential store keeps for the data: the entry's key and the
// keys it keeps, the staged keys of changes after the entry's, and those the
// connection holds, each once, and `left_out` left out (a key restore keeps
// these beside its own).
std::vector<DataKey> KeptKeys(Connection& c, const StoredKeys& stored, const DataKey* left_out = nullptr);

// The staging entry a key change stages its key in: one that holds no key
// of a change after the entry's; 503 where both do.
ErrorOr<std::string_view> ChooseStagingEntry(const StoredKeys& stored);

}  // namespace devbackend
