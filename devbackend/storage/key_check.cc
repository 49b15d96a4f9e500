#include "storage/key_check.h"

#include <optional>

namespace devbackend {
namespace {

std::optional<std::string> StoredCheckValue(Connection& c) {
  std::optional<std::string> out;
  c.Query("SELECT value FROM key_check WHERE id = 1", {}, [&](const Row& r) { out = r.blob(0); });
  return out;
}

// Documents carry every sealed value but mapping entries and labels, which
// outlive the documents they came from.
bool HoldsSealedData(Connection& c) {
  return c.QueryInt(
              "SELECT EXISTS (SELECT 1 FROM documents) OR EXISTS (SELECT 1 FROM mapping_entries) "
              "OR EXISTS (SELECT 1 FROM entity_labels)")
             .value_or(0) != 0;
}

}  // namespace

bool KeyFitsData(Connection& c, const DataKey& key) {
  const auto stored = StoredCheckValue(c);
  return !stored || *stored == key.check_value() || !HoldsSealedData(c);
}

bool KeyOpensData(Connection& c, const DataKey& key) {
  const auto stored = StoredCheckValue(c);
  return (stored && *stored == key.check_value()) || !HoldsSealedData(c);
}

KeyAccess CheckKeyAccess(Connection& c) {
  const DataKey* key = c.key();
  if (!key) return KeyAccess::kNoKey;
  const auto stored = StoredCheckValue(c);
  if (stored && *stored == key->check_value()) return KeyAccess::kOpen;
  if (stored && HoldsSealedData(c)) return KeyAccess::kOtherKey;
  StoreKeyCheck(c, *key);
  return KeyAccess::kOpen;
}

void StoreKeyCheck(Connection& c, const DataKey& key) {
  c.Execute("INSERT OR REPLACE INTO key_check (id, value) VALUES (1, ?)",
            {Blob{key.check_value()}});
}

}  // namespace devbackend
