#include "storage/key_check.h"

#include <optional>

#include "security/same_bytes.h"
#include "storage/legacy_upgrade.h"
#include "storage/sealed.h"

namespace devbackend {

std::optional<std::string> RecordedKeyCheck(Connection& c) {
  std::optional<std::string> out;
  c.Query("SELECT value FROM key_check WHERE id = 1", {}, [&](const Row& r) { out = r.blob(0); });
  return out;
}

namespace {

// What the stored values tell of a key.
struct Findings {
  bool any = false;        // a value is stored
  bool could_tell = false;  // one of them could be a sealed value
  bool opens = false;      // one of them opens under the key
};

Findings Examine(Connection& c, const DataKey& key) {
  Findings found;
  ForEachSealedValue(c, [&](std::string_view value, const std::string& place) {
    found.any = true;
    found.could_tell = found.could_tell || DataKey::CouldBeSealed(value);
    found.opens = key.Open(value, place).has_value();
    return !found.opens;
  });
  return found;
}

bool CheckNames(Connection& c, const DataKey& key) {
  const auto recorded = RecordedKeyCheck(c);
  return recorded && SameBytes(*recorded, key.check_value());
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

bool KeyOpensData(Connection& c, const DataKey& key) {
  const Findings found = Examine(c, key);
  if (!found.any || found.opens) return true;
  return !found.could_tell && CheckNames(c, key);
}

bool DataNamesKey(Connection& c, const DataKey& key) {
  const Findings found = Examine(c, key);
  if (found.opens) return true;
  return !found.could_tell && CheckNames(c, key);
}

bool OpensAStoredValue(Connection& c, const DataKey& key) { return Examine(c, key).opens; }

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
  const DataKey* key = c.key();
  if (!key) return KeyAccess::kNoKey;
  if (!c.key_opens_data()) {
    c.set_key_opens_data(KeyOpensData(c, *key));
    if (*c.key_opens_data() && !CheckNames(c, *key)) StoreKeyCheck(c, *key);
  }
  return *c.key_opens_data() ? KeyAccess::kOpen : KeyAccess::kOtherKey;
}

void HoldKey(Connection& c, DataKey key) {
  c.set_key(std::move(key));
  UpgradeLegacySeals(c);
}

void StoreKeyCheck(Connection& c, const DataKey& key) {
  c.Execute("INSERT OR REPLACE INTO key_check (id, value) VALUES (1, ?)",
            {Blob{key.check_value()}});
}

ApiError KeyRecoveryRequired() {
  return {423, "KEY_RECOVERY_REQUIRED",
          "The stored data is encrypted with a key this backend does not hold. Restore the key "
          "backup, or delete all data to start afresh."};
}

}  // namespace devbackend
