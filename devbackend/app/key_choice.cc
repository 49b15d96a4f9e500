#include "app/key_choice.h"

#include "storage/key_check.h"

namespace devbackend {
namespace {

enum class Named { kNeither, kEntry, kStaged, kBoth };

// Which of the entry's key and the staged key the stored data names. Both
// are named only where both open stored values: where nothing stored could
// tell, the check value names one key at most.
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
      choice.hold = staged;
      choice.staged_beside_entry = true;
      return choice;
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

// Why a key file's key is not the key of the stored data, or nullptr where
// it is: a store of that version is sealed under it alone.
const char* WhyKeyFileStays(Connection& c, const StoredKeys& stored, const DataKey& file_key) {
  if (stored.entry || stored.staged) return "the credential store holds a key for this data directory already";
  if (!HoldsSealedData(c)) return "no sealed data is stored, which its key would have to open";
  if (!KeyOpensAllData(c, file_key)) return "its key does not open all the stored data";
  return nullptr;
}

bool IsHeld(Connection& c, const DataKey& key) { return c.key() && SameKey(*c.key(), key); }

}  // namespace

KeyChoice ChooseKey(Connection& c, const StoredKeys& stored, const std::optional<DataKey>& file_key) {
  const char* file_left = nullptr;
  if (file_key) {
    file_left = WhyKeyFileStays(c, stored, *file_key);
    if (!file_left) {
      KeyChoice choice;
      choice.hold = file_key;
      choice.move_file_in = true;
      return choice;
    }
  }
  KeyChoice choice;
  if (stored.staged) {
    choice = WithStagedKey(c, stored);
  } else if (stored.key) {
    choice.hold = stored.key;
  } else if (!stored.entry && !HoldsKeyedData(c)) {
    choice.make = true;
  }
  choice.file_left = file_left;
  return choice;
}

Status JudgeRestore(Connection& c, const std::optional<StoredKeys>& stored, const DataKey& key) {
  if (!KeyOpensData(c, key)) return Conflict("KEY_MISMATCH", "This key does not open the data stored here.");
  if (!stored) return Ok();
  for (const std::optional<DataKey>& kept : {stored->key, stored->staged}) {
    if (kept && !SameKey(*kept, key) && OpensAStoredValue(c, *kept)) {
      return Conflict("KEY_MISMATCH",
                      "The data stored here opens under the key in use; restoring this key would lock it. Delete "
                      "all data first, then restore this key again.");
    }
  }
  return Ok();
}

StagedKeyPlan PlanForStagedKey(Connection& c, const StoredKeys& stored) {
  if (!stored.staged || (stored.key && SameKey(*stored.key, *stored.staged))) return StagedKeyPlan::kFree;
  const DataKey& staged = *stored.staged;
  const bool sealing = IsHeld(c, staged) && CheckKeyAccess(c) == KeyAccess::kOpen;
  if (!sealing && !OpensAStoredValue(c, staged)) return StagedKeyPlan::kFree;
  if (stored.key && OpensAStoredValue(c, *stored.key)) return StagedKeyPlan::kNoRoom;
  return StagedKeyPlan::kPutInPlaceFirst;
}

}  // namespace devbackend
