// Which key the stored data gets, from what the credential store holds for
// it, what a key file of an earlier version holds, and what the stored data
// itself says (storage/key_check.h). Decided under the database lock, with
// the entries read before it; nothing here calls the credential store.
//
// Where a key change left a staged key beside the entry (its move into place
// failed, or the process ended between its commit and the move), the stored
// data tells which of the two it is sealed under (DataNamesKey,
// storage/key_check.h): the key that opens one of its sealed values, or,
// where nothing stored could tell, the key its check value names. The staged key then takes the entry's place where the data
// names it alone; where the data names the entry's key, that key is held and
// the staged one is kept. Where the data names both, or a key neither of
// them is, the files and the credential store disagree: neither key is held,
// both are kept, and the data waits for its key (a key restore, or the
// deletion of all data, replaces both).
#pragma once

#include <optional>

#include "app/key_storage.h"
#include "storage/database.h"

namespace devbackend {

struct KeyChoice {
  std::optional<DataKey> hold;  // the key to hold; none: the data waits for its key
  bool make = false;            // nothing is stored and no key is kept: make the first
  bool move_file_in = false;    // the key file's key (`hold`) goes into the empty entry
  bool file_left = false;       // a key file is there and stays where it is
  bool move_staged_in = false;  // the staged key (`hold`) goes in place of the entry
  bool disagree = false;        // the files and the credential store disagree
};

// `file_key` is the key file's key, where there is a readable one.
KeyChoice ChooseKey(Connection& c, const StoredKeys& stored, const std::optional<DataKey>& file_key);

// Whether the stored data may need `stored.staged`, the key an earlier key
// change staged: it is the key held, or the data names it alone. A new key
// change puts such a key in place before it stages its own.
bool DataNeedsStagedKey(Connection& c, const StoredKeys& stored);

}  // namespace devbackend
