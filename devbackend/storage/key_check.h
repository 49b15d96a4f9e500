// Whether a key is the key of the stored data.
//
// The rule: a key is the data's key when it opens one of the stored sealed
// values, whichever. Sealed values are authenticated and bound to their
// place, so nobody makes one that opens under a key he does not hold.
// Whoever edits the file can add values that open under a key of his own or
// under none, put them before the others, and change the check value; he
// cannot make the key the data was sealed with fail on what it sealed. So
// that key is accepted, by a key restore or as the key held, whatever was
// put beside it. Deciding by the first row of a table, or by the check
// value, would let him choose the answer.
//
// The check value records the key the data was last used with. It speaks
// only where no stored value could tell: where nothing is stored that could
// be a sealed value (no value at all, where any key fits, or only damaged
// ones, where the key it names fits). It never outvotes a value that could
// be sealed. It also keeps a key from being made for a store that was used
// with one, and tells which key a key change left in force where nothing
// sealed tells (app/key_choice.h).
//
// The rule also accepts a key that opens only what was put in: values of
// the editor's own, or rows copied back from an earlier copy of the store,
// which open under an older key of the user's. That is why no key reaches
// the credential store from the data directory on its own, and why no key
// that opens a stored value leaves it but by the deletion of all data: the
// key held comes from the credential store or from a key restore, which is
// refused where another key the store keeps opens a stored value, and the
// key file of an earlier version is moved in only where the store holds no
// entry, sealed data is stored and its key opens all of it, as the store of
// that version, sealed under it alone, does (app/key_choice.h).
#pragma once

#include <optional>
#include <string>

#include "core/error_or.h"
#include "storage/database.h"

namespace devbackend {

enum class KeyAccess {
  kOpen,      // the held key opens the data
  kNoKey,     // no key is held
  kOtherKey,  // the data is sealed under another key
};

// Whether the held key opens the data, found once per key held (what this
// process writes is sealed under it, so nothing it does changes the answer
// while it is held). An open store's check value is (re)written to name
// the held key, so nothing ever waits for a key that protects nothing (a
// fresh store, or one emptied by a deletion that ended before its new key
// was recorded).
KeyAccess CheckKeyAccess(Connection& c);

// Whether `key` is the data's key, by the rule above.
bool KeyOpensData(Connection& c, const DataKey& key);

// Whether the stored data names `key` as its own: it opens a stored sealed
// value, or no stored value could tell and the check value names it. Unlike
// KeyOpensData, a store without data names no key but its check value's.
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

// The recorded check value, if any.
std::optional<std::string> RecordedKeyCheck(Connection& c);

// Takes `key` as the key of the data: held by the connection, and values of
// earlier versions sealed afresh under it where it opens them. Call inside a
// transaction.
void HoldKey(Connection& c, DataKey key);

// Records `key` as the key the data is sealed under.
void StoreKeyCheck(Connection& c, const DataKey& key);

// The refusal of a request for data that the held key does not open.
ApiError KeyRecoveryRequired();

}  // namespace devbackend
