#include "app/key_choice.h"

#include "storage/key_check.h"

namespace devbackend {
namespace {

// Why a key file's key is not the key of the stored data, or nullptr where
// it is: a store of that version is sealed under it alone.
const char* WhyKeyFileStays(Connection& c, const StoredKeys& stored, const DataKey& file_key) {
  if (stored.entry || !stored.staged.empty()) {
    return "the credential store holds a key for this data directory already";
  }
  if (!HoldsSealedData(c)) return "no sealed data is stored, which its key would have to open";
  if (!KeyOpensAllData(c, file_key)) return "its key does not open all the stored data";
  return nullptr;
}

// `kept` moved into the entry, retiring the staging entries of its change
// and of earlier ones.
KeyMove MoveIn(const StoredKeys& stored, const KeptKey& kept) {
  KeyMove move{kept, {}};
  for (const StagedKey& s : stored.staged) {
    if (s.kept.change <= kept.change || SameKey(s.kept.key, kept.key)) move.retire.push_back(s.entry);
  }
  return move;
}

// The removal of the retired keys beside the entry's, where there are any.
std::optional<KeyMove> RetireBesideEntry(const StoredKeys& stored) {
  if (!stored.key) return std::nullopt;
  KeyMove move{*stored.key, {}, /*in_entry=*/true};
  for (const StagedKey& s : stored.staged) {
    if (!stored.Live(s)) move.retire.push_back(s.entry);
  }
  if (move.retire.empty()) return std::nullopt;
  return move;
}

// The newest live staged key, of those the stored data names where
// `named_only`.
const StagedKey* NewestLive(Connection& c, const StoredKeys& stored, bool named_only) {
  const StagedKey* newest = nullptr;
  for (const StagedKey& s : stored.staged) {
    if (!stored.Live(s) || (newest && newest->kept.change >= s.kept.change)) continue;
    if (!named_only || DataNamesKey(c, s.kept.key)) newest = &s;
  }
  return newest;
}

bool IsHeld(Connection& c, const DataKey& key) { return c.key() && SameKey(*c.key(), key); }

// Whether the data needs the key of staging entry `s`: it opens a stored
// value, or is the key new values are sealed under.
bool Needed(Connection& c, const StagedKey& s) {
  if (IsHeld(c, s.kept.key) && CheckKeyAccess(c) == KeyAccess::kOpen) return true;
  return OpensAStoredValue(c, s.kept.key);
}

KeyChoice WithStoredKeys(Connection& c, const StoredKeys& stored) {
  KeyChoice choice;
  const bool entry_named = stored.key && DataNamesKey(c, stored.key->key);
  if (const StagedKey* named = NewestLive(c, stored, /*named_only=*/true)) {
    choice.hold = named->kept;
    if (named->kept.deletes || !entry_named) {
      choice.move = MoveIn(stored, named->kept);
    } else {
      choice.held_beside_entry = true;
      choice.move = RetireBesideEntry(stored);
    }
    return choice;
  }
  const StagedKey* live = NewestLive(c, stored, /*named_only=*/false);
  if (!live || entry_named) {
    // Where nothing keyed is stored, the first key is made; where the entry
    // holds a key that does not open the data, it is held all the same, and
    // the data waits for its own (storage/key_check.h).
    choice.hold = stored.key;
    choice.make = !stored.entry && stored.staged.empty() && !HoldsKeyedData(c);
    choice.move = RetireBesideEntry(stored);
    return choice;
  }
  if (!HoldsKeyedData(c)) {
    // Nothing keyed is stored: any key fits, and keeping the keys as they
    // are loses nothing (an empty entry takes the staged key).
    if (stored.key) {
      choice.hold = stored.key;
      choice.move = RetireBesideEntry(stored);
    } else if (!stored.entry) {
      choice.hold = live->kept;
      choice.move = MoveIn(stored, live->kept);
    }
    return choice;
  }
  choice.disagree = true;
  return choice;
}

}  // namespace

KeyChoice ChooseKey(Connection& c, const StoredKeys& stored, const std::optional<DataKey>& file_key) {
  const char* file_left = nullptr;
  if (file_key) {
    file_left = WhyKeyFileStays(c, stored, *file_key);
    if (!file_left) {
      KeyChoice choice;
      choice.hold = KeptKey{*file_key, KeyStorage::kFirstChange};
      choice.move_file_in = true;
      return choice;
    }
  }
  KeyChoice choice = WithStoredKeys(c, stored);
  choice.file_left = file_left;
  return choice;
}

Status JudgeRestore(Connection& c, const std::optional<StoredKeys>& stored, const DataKey& key) {
  if (!KeyOpensData(c, key)) return Conflict("KEY_MISMATCH", "This key does not open the data stored here.");
  if (!stored) return Ok();
  std::vector<const DataKey*> kept;
  if (stored->key) kept.push_back(&stored->key->key);
  for (const StagedKey& s : stored->staged) {
    if (stored->Live(s)) kept.push_back(&s.kept.key);
  }
  for (const DataKey* other : kept) {
    if (!SameKey(*other, key) && OpensAStoredValue(c, *other)) {
      return Conflict("KEY_MISMATCH",
                      "The data stored here opens under the key in use; restoring this key would lock it. Delete "
                      "all data first, then restore this key again.");
    }
  }
  return Ok();
}

ErrorOr<std::string_view> ChooseStagingEntry(Connection& c, const StoredKeys& stored) {
  for (std::string_view entry : kStagingEntries) {
    const StagedKey* held = nullptr;
    for (const StagedKey& s : stored.staged) {
      if (s.entry == entry) held = &s;
    }
    if (!held || !stored.Live(*held) || !Needed(c, *held)) return entry;
  }
  return CredentialStoreUnavailable(
      "every entry it keeps for this data directory holds a key of the stored data, so no new key can be staged");
}

}  // namespace devbackend
