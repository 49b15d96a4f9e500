// What the stored data tells of the database keys.
//
// Which keys the data has is the credential store's to say
// (app/key_storage.h): the key new values are sealed under, and the earlier
// keys kept beside it. What is asked of the stored data here only ever
// opens values, locks the data as a whole until a key that fits is
// restored, or lets a key restore in; it never makes a key leave the
// credential store.
//
// A key opens the data when the check value names it, or when it opens one
// of the stored sealed values, whichever; where nothing is stored, any key
// fits. Sealed values are authenticated and bound to their place, so nobody
// makes one that opens under a key he does not hold. Whoever edits the file
// can add values that open under a key of his own or under none, put them
// before the others, and change the check value; he cannot make the key the
// data was sealed with fail on what it sealed. Values that open under no
// key held (damaged, put in, or rows of deleted data copied back) answer as
// locked one by one (storage/sealed.h).
//
// The check value records the key the data was last changed to, and the
// key change whose commit wrote it, with a tag only that key makes: the
// credential store's numbered key changes and this record together tell
// which staged key change committed (app/key_choice.h). It also keeps a key
// from being made for a store that was used with one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error_or.h"
#include "storage/database.h"

namespace devbackend {

enum class KeyAccess {
  kOpen,      // the held keys open the data
  kNoKey,     // no key is held
  kOtherKey,  // the data is sealed under other keys
};

// Whether the held keys (the key new values are sealed under, and those
// kept beside it) open the data, found once per set of keys held (what this
// process writes is sealed under them, so nothing it does changes the
// answer while they are held).
KeyAccess CheckKeyAccess(Connection& c);

// Whether `key` opens the data, by the rule above.
bool KeyOpensData(Connection& c, const DataKey& key);

// Whether the stored data names `key` as its own: it opens a stored sealed
// value, or no stored value could tell and the check value names it. Unlike
// KeyOpensData, a store without data names no key but its check value's,
// and a check value outvotes no value.
bool DataNamesKey(Connection& c, const DataKey& key);

// Whether `key` opens one of the stored sealed values: a key that none is
// sealed under opens none, also where nothing is stored.
bool OpensAStoredValue(Connection& c, const DataKey& key);

// Whether `key` opens every stored value (where none is stored, it does).
bool KeyOpensAllData(Connection& c, const DataKey& key);

// Whether the store holds a value in a sealed column.
bool HoldsSealedData(Connection& c);

// Whether the store holds anything that belongs to a key: sealed data, or
// the check value of the key it was last used with. No key may be made for
// such a store; it waits for its own.
bool HoldsKeyedData(Connection& c);

// The recorded check value, if any: the key's check value, and the key
// change whose commit wrote it with that change's tag (none where an
// earlier version wrote it).
struct KeyCheck {
  std::string value;
  std::optional<uint64_t> change;
  std::string tag;
};
std::optional<KeyCheck> RecordedKeyCheck(Connection& c);

// Whether `check` is what the commit of key change `change` to `key` wrote.
// A check value of an earlier version, which recorded no change, counts for
// every change of the key it names.
bool CheckRecordsChange(const KeyCheck& check, const DataKey& key, uint64_t change);

// Records `key` as the key the data is sealed under from key change
// `change` on: what that change's commit writes.
void StoreKeyCheck(Connection& c, const DataKey& key, uint64_t change);

// Takes `key` as the key new values are sealed under, with `kept` beside
// it: held by the connection, and values of earlier versions sealed afresh
// under it where it opens them. Call inside a transaction.
void HoldKey(Connection& c, DataKey key, std::vector<DataKey> kept = {});

// The refusal of a request for data that the held keys do not open.
ApiError KeyRecoveryRequired();

}  // namespace devbackend
