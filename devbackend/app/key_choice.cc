#include "app/key_choice.h"

#include "security/same_bytes.h"
#include "storage/key_check.h"

namespace devbackend {
namespace {

enum class Named { kNeither, kEntry, kStaged, kBoth };

// Which of the entry's key and the staged key the stored data names.
Named NamedByData(Connection& c, const std::optional<DataKey>& entry, const DataKey& staged) {
  const bool entry_named = entry && DataNamesKey(c, *entry);
  const bool staged_named = DataNamesKey(c, staged);
  if (entry_named && staged_named) return Named::kBoth;
  if (entry_named) return Named::kEntry;
  return staged_named ? Named::kStaged : Named::kNeither;
}

KeyChoice WithStagedKey(Connection& c, const StoredKeys& stored) {
  const DataKey& staged = *stored.staged;
  KeyChoice choice;
  if (stored.key && SameKey(*stored.key, staged)) {
    // A move that stopped after the entry took the key: its copy goes.
    choice.hold = staged;
    choice.move_staged_in = true;
    return choice;
  }
  switch (NamedByData(c, stored.key, staged)) {
    case Named::kStaged:
      choice.hold = staged;
      choice.move_staged_in = true;
      return choice;
    case Named::kEntry:
      choice.hold = stored.key;
      return choice;
    case Named::kBoth:
      break;
    case Named::kNeither:
      // Nothing keyed is stored: either key fits, and keeping them as they
      // are loses nothing (an empty entry takes the staged key).
      if (!HoldsKeyedData(c)) {
        if (stored.key) {
          choice.hold = stored.key;
        } else if (!stored.entry) {
          choice.hold = staged;
          choice.move_staged_in = true;
        }
        return choice;
      }
      break;
  }
  choice.disagree = true;
  return choice;
}

// Whether the key file's key is the key of the stored data: a store of that
// version is sealed under it alone, and a key that does not open all of it
// is not the data's on the file's word. Without sealed data, the check
// value must not name another key.
bool IsTheDataKeyOfItsVersion(Connection& c, const DataKey& file_key) {
  if (HoldsSealedData(c)) return KeyOpensAllData(c, file_key);
  const auto check = RecordedKeyCheck(c);
  return !check || SameBytes(*check, file_key.check_value());
}

}  // namespace

KeyChoice ChooseKey(Connection& c, const StoredKeys& stored, const std::optional<DataKey>& file_key) {
  KeyChoice choice;
  if (file_key) {
    if (!stored.entry && !stored.staged && IsTheDataKeyOfItsVersion(c, *file_key)) {
      choice.hold = file_key;
      choice.move_file_in = true;
      return choice;
    }
    choice.file_left = true;
  }
  if (stored.staged) {
    const bool file_left = choice.file_left;
    choice = WithStagedKey(c, stored);
    choice.file_left = file_left;
    return choice;
  }
  if (stored.key) {
    choice.hold = stored.key;
  } else if (!stored.entry && !HoldsKeyedData(c)) {
    choice.make = true;
  }
  return choice;
}

bool DataNeedsStagedKey(Connection& c, const StoredKeys& stored) {
  const DataKey& staged = *stored.staged;
  if (c.key() && SameKey(*c.key(), staged)) return true;
  if (stored.key && SameKey(*stored.key, staged)) return false;
  return NamedByData(c, stored.key, staged) == Named::kStaged;
}

}  // namespace devbackend
