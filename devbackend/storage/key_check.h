// Whether a key opens the stored data. The database keeps the check value of
// the key its data is sealed under, which tells "another key" apart from "no
// data". Anyone who edits the file can change that value, though, so where
// it does not name a key, stored sealed values are tried: a key that opens
// one of them is the data's key whatever the check value says, and the check
// value is written afresh.
#pragma once

#include <string>

#include "core/error_or.h"
#include "storage/database.h"

namespace devbackend {

enum class KeyAccess {
  kOpen,      // the held key opens the data
  kNoKey,     // no key is held
  kOtherKey,  // the data is sealed under another key
};

// A store without sealed data takes the held key: its check value is
// (re)written, so nothing ever waits for a key that protects nothing (a
// fresh store, or one emptied by a deletion that ended before its new key
// was recorded).
KeyAccess CheckKeyAccess(Connection& c);

// Whether `key` opens the data; a store without sealed data fits any key.
bool KeyOpensData(Connection& c, const DataKey& key);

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
