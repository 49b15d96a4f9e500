// Whether the held database key opens the stored data. The database keeps
// the check value of the key its data is sealed under; a key whose check
// value differs is another key, which tells "wrong key" apart from "no data".
#pragma once

#include "storage/database.h"

namespace devbackend {

enum class KeyAccess {
  kOpen,      // the held key opens the data
  kNoKey,     // no key is held (the key file is missing or unreadable)
  kOtherKey,  // the data is sealed under another key
};

// A store without sealed data takes the held key: its check value is
// (re)written, so nothing ever waits for a key that protects nothing (a
// fresh store, or one emptied by a deletion that ended before its new key
// was recorded).
KeyAccess CheckKeyAccess(Connection& c);

// Whether `key` opens the data; a store without sealed data fits any key.
bool KeyFitsData(Connection& c, const DataKey& key);

// Stricter: whether `key` is recorded as the key of the sealed data, or
// there is none. A store that holds sealed data but no check value proves
// nothing about any key.
bool KeyOpensData(Connection& c, const DataKey& key);

// Records `key` as the key the data is sealed under.
void StoreKeyCheck(Connection& c, const DataKey& key);

}  // namespace devbackend
