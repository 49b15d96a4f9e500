#include "storage/key_check.h"

#include <optional>

#include "security/same_bytes.h"
#include "storage/legacy_upgrade.h"
#include "storage/sealed.h"

namespace devbackend {
namespace {

// Documents carry every sealed value but mapping entries and labels, which
// outlive the documents they came from.
bool HoldsSealedData(Connection& c) {
  return c.QueryInt(
              "SELECT EXISTS (SELECT 1 FROM documents) OR EXISTS (SELECT 1 FROM mapping_entries) "
              "OR EXISTS (SELECT 1 FROM entity_labels)")
             .value_or(0) != 0;
}

// Whether `key` opens a stored sealed value: the first of each kind that
// outlives the others.
bool OpensASealedValue(Connection& c, const DataKey& key) {
  bool opens = false;
  const auto try_value = [&](const char* sql, auto place_of) {
    c.Query(sql, {}, [&](const Row& r) {
      opens = opens || key.Open(r.blob(0), place_of(r)).has_value();
    });
  };
  try_value("SELECT text, id FROM documents WHERE typeof(text) = 'blob' LIMIT 1",
            [](const Row& r) { return DocumentTextPlace(r.text(1)); });
  try_value(
      "SELECT original_text, project_id, placeholder FROM mapping_entries "
      "WHERE typeof(original_text) = 'blob' LIMIT 1",
      [](const Row& r) { return MappingValuePlace(r.text(1), r.text(2)); });
  try_value("SELECT surface, id FROM entity_labels WHERE typeof(surface) = 'blob' LIMIT 1",
            [](const Row& r) { return LabelSurfacePlace(r.text(1)); });
  return opens;
}

}  // namespace

std::optional<std::string> RecordedKeyCheck(Connection& c) {
  std::optional<std::string> out;
  c.Query("SELECT value FROM key_check WHERE id = 1", {}, [&](const Row& r) { out = r.blob(0); });
  return out;
}

bool KeyOpensData(Connection& c, const DataKey& key) {
  const auto recorded = RecordedKeyCheck(c);
  if (recorded && SameBytes(*recorded, key.check_value())) return true;
  return !HoldsSealedData(c) || OpensASealedValue(c, key);
}

bool HoldsKeyedData(Connection& c) { return RecordedKeyCheck(c) || HoldsSealedData(c); }

KeyAccess CheckKeyAccess(Connection& c) {
  const DataKey* key = c.key();
  if (!key) return KeyAccess::kNoKey;
  const auto recorded = RecordedKeyCheck(c);
  if (recorded && SameBytes(*recorded, key->check_value())) return KeyAccess::kOpen;
  if (!KeyOpensData(c, *key)) return KeyAccess::kOtherKey;
  StoreKeyCheck(c, *key);
  return KeyAccess::kOpen;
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
