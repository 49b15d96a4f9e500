// Which key the stored data gets, and which keys the credential store keeps
// for it: decided here alone, at the start (ChooseKey) and for a key change
// (JudgeRestore, PlanForStagedKey), under the database lock, with the
// entries read before it; nothing here calls the credential store.
//
// What the stored data tells of a key is storage/key_check.h's: whether it
// opens one of the stored sealed values, and, where nothing stored could
// tell, whether the check value names it. Sealed values are authentic, so a
// key that opens one is a key the user's data was sealed under at some time;
// but an editor of the files can copy rows back from an earlier copy of the
// store, so such a key is not always the key of the data stored now.
//
// The rules:
// - A key that opens a stored value leaves the credential store only by the
//   deletion of all data. Nothing here removes or overwrites an entry
//   ("database-key" or "database-key-next") whose key opens one, whatever
//   the files hold.
// - A key restore puts its key in the entry and drops the staged one, so it
//   is refused (409 KEY_MISMATCH) where its key does not open the data, and
//   also where another key the store keeps opens a stored value: the data
//   is then open already, under that key, and the restored key would lock
//   it (old rows copied back open under an older key of the user's too).
//   Refused rather than kept beside it: a third key the store would keep
//   for rows that were deleted once would only keep them readable, and the
//   user's way to them, as the refusal says, is the deletion of all data
//   and then the restore.
// - A key file of an earlier version ("database.key") is read only where the
//   store holds no entry for the directory, and moved in only where sealed
//   data is stored and its key opens all of it, as the store of that
//   version, sealed under it alone, does. Over a store with nothing sealed
//   it stays where it is, and the data goes on as without it (a fresh key,
//   or the wait for a restore where the check value names a key): no key
//   from the data directory ever seals new data.
// - Where a key change left a staged key beside the entry (its move into
//   place failed, or the process ended between its commit and the move),
//   the stored data tells which of the two it is sealed under. The staged
//   key takes the entry's place where the data names it alone; where the
//   data names the entry's key, that key is held and the staged one kept.
//   Where both open stored values, the staged key is the newer (only a
//   committed change seals under it): it is held, and both stay, until the
//   deletion of all data; the status asks for a backup of the key held.
//   Where the data names neither but holds something keyed, the files and
//   the credential store disagree: neither key is held, both are kept, and
//   the data waits for its key.
#pragma once

#include <optional>

#include "app/key_storage.h"
#include "core/error_or.h"
#include "storage/database.h"

namespace devbackend {

struct KeyChoice {
  std::optional<DataKey> hold;     // the key to hold; none: the data waits for its key
  bool make = false;               // nothing is stored and no key is kept: make the first
  bool move_file_in = false;       // the key file's key (`hold`) goes into the empty entry
  const char* file_left = nullptr;  // a key file is there and stays where it is, for this reason
  bool move_staged_in = false;     // the staged key (`hold`) goes in place of the entry
  bool staged_beside_entry = false;  // the staged key (`hold`) stays staged beside the entry
  bool disagree = false;           // the files and the credential store disagree
};

// `file_key` is the key file's key, where there is a readable one.
KeyChoice ChooseKey(Connection& c, const StoredKeys& stored, const std::optional<DataKey>& file_key);

// Nothing where a key restore may put `key` in place of the keys `stored`
// (nullopt: not read yet, so only what the data tells of `key` is judged);
// otherwise 409 KEY_MISMATCH, saying why.
Status JudgeRestore(Connection& c, const std::optional<StoredKeys>& stored, const DataKey& key);

// What a key change does with a key an earlier change left staged, before
// it stages its own in the same entry.
enum class StagedKeyPlan {
  kFree,             // nothing, or nothing the data needs: it is staged over
  kPutInPlaceFirst,  // the data needs it: it takes the entry's place first
  kNoRoom,           // the data needs it and the entry's key alike: nothing is staged
};
// A staged key is needed where it opens a stored value or is the key new
// values are sealed under (held, and opening the data).
StagedKeyPlan PlanForStagedKey(Connection& c, const StoredKeys& stored);

}  // namespace devbackend
