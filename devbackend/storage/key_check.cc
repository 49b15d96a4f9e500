/*
 * Answers what the stored data says about the database keys by reading and writing the single
 * key_check row and by walking the stored sealed values. Examine tries keys on values, and
 * CheckNames compares the recorded check value with each key's. KeysOpenData accepts either kind
 * of evidence, while DataNamesKey lets an opening value win and trusts the check row only where no
 * visited value could be sealed. CheckKeyAccess stores its answer on the connection for the keys
 * held at that moment. HoldKey sets the key before resealing older values, since the upgrade reads
 * the held key.
 */
#include "storage/key_check.h"

#include <optional>

#include "security/same_bytes.h"
#include "storage/legacy_upgrade.h"
#include "storage/sealed.h"

namespace devbackend {

// Only the row with id 1 is read, so there is at most one result; a NULL change_number leaves
// `change` empty, which CheckRecordsChange treats as matching any change.
std::optional<KeyCheck> RecordedKeyCheck(Connection& c) {
  std::optional<KeyCheck> out;
  c.Query("SELECT value, change_number, change_tag FROM key_check WHERE id = 1", {}, [&](const Row& r) {
    out = KeyCheck{r.blob(0), std::nullopt, r.blob(2)};
    if (!r.is_null(1)) out->change = static_cast<uint64_t>(r.integer(1));
  });
  return out;
}

// The check value must match first; a record with a change number also needs that exact number and
// the key's tag for it (recorded 5 with its tag, asked 5: true; asked 6: false).
bool CheckRecordsChange(const KeyCheck& check, const DataKey& key, uint64_t change) {
  if (!SameBytes(check.value, key.check_value())) return false;
  return !check.change || (*check.change == change && SameBytes(check.tag, key.ChangeTag(change)));
}

namespace {

// What the stored values tell of a set of keys.
struct Findings {
  bool any = false;         // a value is stored
  bool could_tell = false;  // one of them could be a sealed value
  bool opens = false;       // one of them opens under one of the keys
};

// The callback answers whether to go on, so the walk ends at the first value that opens; `any` and
// `could_tell` then reflect only the values visited up to there.
Findings Examine(Connection& c, const std::vector<const DataKey*>& keys) {
  Findings found;
  ForEachSealedValue(c, [&](std::string_view value, const std::string& place) {
    found.any = true;
    found.could_tell = found.could_tell || DataKey::CouldBeSealed(value);
    for (const DataKey* key : keys) found.opens = found.opens || key->Open(value, place).has_value();
    return !found.opens;
  });
  return found;
}

// A store with no check row names no key.
bool CheckNames(Connection& c, const std::vector<const DataKey*>& keys) {
  const auto recorded = RecordedKeyCheck(c);
  if (!recorded) return false;
  for (const DataKey* key : keys) {
    if (SameBytes(recorded->value, key->check_value())) return true;
  }
  return false;
}

// When nothing is stored, any key fits, because `!found.any` holds.
bool KeysOpenData(Connection& c, const std::vector<const DataKey*>& keys) {
  if (CheckNames(c, keys)) return true;
  const Findings found = Examine(c, keys);
  return !found.any || found.opens;
}

}  // namespace

bool HoldsSealedData(Connection& c) {
  bool holds = false;
  ForEachSealedValue(c, [&](std::string_view, const std::string&) {
    holds = true;
    return false;
  });
  return holds;
}

bool KeyOpensData(Connection& c, const DataKey& key) { return KeysOpenData(c, {&key}); }

// A value that opens settles it, and the check value counts only when no visited value could be
// sealed.
bool DataNamesKey(Connection& c, const DataKey& key) {
  const Findings found = Examine(c, {&key});
  if (found.opens) return true;
  return !found.could_tell && CheckNames(c, {&key});
}

bool OpensAStoredValue(Connection& c, const DataKey& key) { return Examine(c, {&key}).opens; }

// With no stored values the flag stays true; the walk stops at the first value the key fails to
// open.
bool KeyOpensAllData(Connection& c, const DataKey& key) {
  bool opens = true;
  ForEachSealedValue(c, [&](std::string_view value, const std::string& place) {
    opens = key.Open(value, place).has_value();
    return opens;
  });
  return opens;
}

bool HoldsKeyedData(Connection& c) { return RecordedKeyCheck(c) || HoldsSealedData(c); }

KeyAccess CheckKeyAccess(Connection& c) {
  if (!c.key()) return KeyAccess::kNoKey;
  // The answer is worked out once and kept on the connection; the new key and every kept key are
  // tried together.
  if (!c.key_opens_data()) {
    std::vector<const DataKey*> held{c.key()};
    for (const DataKey& kept : c.kept_keys()) held.push_back(&kept);
    c.set_key_opens_data(KeysOpenData(c, held));
  }
  return *c.key_opens_data() ? KeyAccess::kOpen : KeyAccess::kOtherKey;
}

void HoldKey(Connection& c, DataKey key, std::vector<DataKey> kept) {
  c.set_key(std::move(key), std::move(kept));
  UpgradeLegacySeals(c);
}

// The fixed id 1 with INSERT OR REPLACE keeps exactly one check row.
void StoreKeyCheck(Connection& c, const DataKey& key, uint64_t change) {
  c.Execute("INSERT OR REPLACE INTO key_check (id, value, change_number, change_tag) VALUES (1, ?, ?, ?)",
            {Blob{key.check_value()}, static_cast<int64_t>(change), Blob{key.ChangeTag(change)}});
}

ApiError KeyRecoveryRequired() {
  return {423, "KEY_RECOVERY_REQUIRED",
          "The stored data is encrypted with a key this backend does not hold. Restore the key "
          "backup, or delete all data to start afresh."};
}

}  // namespace devbackend
