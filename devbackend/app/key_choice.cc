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

// Whether the check value names a key the credential store keeps, so that
// it tells which staged change committed; one that names none was removed
// or edited, or belongs to a store of another generation.
bool CheckSpeaks(const std::optional<KeyCheck>& check, const StoredKeys& stored) {
  if (!check) return false;
  const auto names = [&](const DataKey& key) { return SameBytes(check->value, key.check_value()); };
  if (stored.key && names(stored.key->key)) return true;
  for (const DataKey& kept : stored.keeps) {
    if (names(kept)) return true;
  }
  for (const StagedKey& s : stored.staged) {
    if (names(s.kept.key)) return true;
  }
  return false;
}

// Whether the stored data records the commit of the change `s` staged.
bool Committed(Connection& c, const StagedKey& s, const std::optional<KeyCheck>& check, bool check_speaks) {
  if (check && CheckRecordsChange(*check, s.kept.key, s.kept.change)) return true;
  if ((!s.numbered || !check_speaks) && DataNamesKey(c, s.kept.key)) return true;
  return s.kept.deletes && OpensAStoredValue(c, s.kept.key);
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
std::vector<DataKey> EntryKeys(const StoredKeys& stored, const DataKey* left_out) {
  std::vector<DataKey> keys;
  if (stored.key) AddOnce(keys, stored.key->key, left_out);
  for (const DataKey& kept : stored.keeps) AddOnce(keys, kept, left_out);
  return keys;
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
  const std::optional<KeyCheck> check = RecordedKeyCheck(c);
  const bool check_speaks = CheckSpeaks(check, stored);
  const StagedKey* committed = nullptr;
  std::vector<std::string_view> staging;
  for (const StagedKey& s : stored.staged) {
    staging.push_back(s.entry);
    if (!stored.Live(s) || (committed && committed->kept.change >= s.kept.change)) continue;
    if (Committed(c, s, check, check_speaks)) committed = &s;
  }
  for (const StagedKey& s : stored.staged) {
    if (stored.Live(s) && &s != committed) ++choice.dropped;
  }
  if (committed) {
    choice.hold = committed->kept;
    if (!committed->kept.deletes) choice.keeps = EntryKeys(stored, &committed->kept.key);
    choice.move = KeyMove{committed->kept.change, committed->kept, choice.keeps, staging};
    return choice;
  }
  choice.hold = stored.key;
  choice.keeps = stored.keeps;
  choice.make = !stored.entry && !HoldsKeyedData(c);
  if (!staging.empty()) choice.move = KeyMove{stored.newest_change(), std::nullopt, {}, staging};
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
  std::vector<DataKey> keys = EntryKeys(stored, left_out);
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
