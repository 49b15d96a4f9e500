#include "app/key_choice.h"

#include "security/same_bytes.h"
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

// Whether the stored data shows that the change `s` staged committed: by
// what that commit alone can have written, wherever it was copied from.
bool ShowsCommit(Connection& c, const StagedKey& s, const std::optional<KeyCheck>& check) {
  if (!s.numbered) return DataNamesKey(c, s.kept.key);
  if (s.kept.deletes) {
    // The key was made for this deletion, and is the data's key only from
    // its commit on: its check value and what is sealed under it came after.
    return (check && SameBytes(check->value, s.kept.key.check_value())) || OpensAStoredValue(c, s.kept.key);
  }
  // A restored key may have sealed data before; only its change's tag tells.
  return check && CheckRecordsChange(*check, s.kept.key, s.kept.change);
}

// Adds `key` to `keys` unless it is there already or is `left_out`.
void AddOnce(std::vector<DataKey>& keys, const DataKey& key, const DataKey* left_out) {
  if (left_out && SameKey(key, *left_out)) return;
  for (const DataKey& known : keys) {
    if (SameKey(known, key)) return;
  }
  keys.push_back(key);
}

// The entry's key and the keys it keeps, each once, but `left_out`.
void AddEntryKeys(std::vector<DataKey>& keys, const StoredKeys& stored, const DataKey* left_out) {
  if (stored.key) AddOnce(keys, stored.key->key, left_out);
  for (const DataKey& kept : stored.keeps) AddOnce(keys, kept, left_out);
}

std::vector<std::string_view> StagingEntries(const StoredKeys& stored) {
  std::vector<std::string_view> entries;
  for (const StagedKey& s : stored.staged) entries.push_back(s.entry);
  return entries;
}

// Reads the staged changes after the entry's (`live`, not empty): what the
// start holds, keeps and writes to the entry.
void ReadStagedChanges(Connection& c, const StoredKeys& stored, const std::vector<const StagedKey*>& live,
                       KeyChoice& choice) {
  const std::optional<KeyCheck> check = RecordedKeyCheck(c);
  const StagedKey* committed = nullptr;
  const StagedKey* newest = live.front();
  std::vector<bool> shown;
  for (const StagedKey* s : live) {
    shown.push_back(ShowsCommit(c, *s, check));
    if (shown.back() && (!committed || s->kept.change > committed->kept.change)) committed = s;
    if (s->kept.change > newest->kept.change) newest = s;
  }
  const KeptKey held = committed ? committed->kept : stored.key ? *stored.key : newest->kept;
  // A committed deletion retires every key of a change before it; anything
  // sealed after its commit went under its key or a later one.
  const bool retires = committed && committed->kept.deletes;
  if (!retires) AddEntryKeys(choice.keeps, stored, &held.key);
  for (size_t i = 0; i < live.size(); ++i) {
    const StagedKey& s = *live[i];
    if (retires && s.kept.change < committed->kept.change) continue;
    AddOnce(choice.keeps, s.kept.key, &held.key);
    if (!shown[i]) {
      ++choice.kept_unread;
      if (s.kept.deletes && s.kept.change >= held.change) choice.hold_once_moved = true;
    }
  }
  choice.hold = held;
  const bool in_place = stored.key && SameKey(stored.key->key, held.key);
  choice.move = KeyMove{stored.newest_change(), KeptKey{held.key, stored.newest_change(), retires}, choice.keeps,
                        StagingEntries(stored), in_place};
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
  KeyChoice choice;
  choice.file_left = file_left;
  std::vector<const StagedKey*> live;
  for (const StagedKey& s : stored.staged) {
    if (stored.Live(s)) live.push_back(&s);
  }
  if (!live.empty()) {
    ReadStagedChanges(c, stored, live, choice);
    return choice;
  }
  choice.hold = stored.key;
  choice.keeps = stored.keeps;
  choice.make = !stored.entry && !HoldsKeyedData(c);
  if (!stored.staged.empty()) choice.move = KeyMove{stored.newest_change(), std::nullopt, {}, StagingEntries(stored)};
  return choice;
}

Status JudgeRestore(Connection& c, const std::vector<DataKey>& kept, const DataKey& key) {
  for (const DataKey& known : kept) {
    if (SameKey(known, key)) return Ok();
  }
  if (KeyOpensData(c, key)) return Ok();
  return Conflict("KEY_MISMATCH", "This key does not open the data stored here.");
}

std::vector<DataKey> KeptKeys(Connection& c, const StoredKeys& stored, const DataKey* left_out) {
  std::vector<DataKey> keys;
  AddEntryKeys(keys, stored, left_out);
  for (const StagedKey& s : stored.staged) {
    if (stored.Live(s)) AddOnce(keys, s.kept.key, left_out);
  }
  if (c.key()) AddOnce(keys, *c.key(), left_out);
  for (const DataKey& kept : c.kept_keys()) AddOnce(keys, kept, left_out);
  return keys;
}

ErrorOr<std::string_view> ChooseStagingEntry(const StoredKeys& stored) {
  for (std::string_view entry : kStagingEntries) {
    const auto holds_live_key = [&] {
      for (const StagedKey& s : stored.staged) {
        if (s.entry == entry && stored.Live(s)) return true;
      }
      return false;
    };
    if (!holds_live_key()) return entry;
  }
  return CredentialStoreUnavailable(
      "every entry it keeps for this data directory holds a key of a change not yet settled, so no new key can be "
      "staged");
}

}  // namespace devbackend
