/*
 * Brings stored data from older formats to the current one under the held key. SealLegacyValues
 * finds values still stored as TEXT, table by table, seals them, and swaps plain lookup columns
 * for digests. UpgradeLegacySeals acts only on schema version 2: it reseals every blob of each
 * column in kSealedColumns through ResealColumn and then sets user_version to 3. Both collect rows
 * first and update afterwards, inside the caller's transaction.
 */
#include "storage/legacy_upgrade.h"

#include <vector>

#include "storage/key_check.h"
#include "storage/sealed.h"

namespace devbackend {
namespace {

// Plain values of one sealed column: the row's key columns and the value.
std::vector<std::vector<std::string>> PlainRows(Connection& c, const std::string& sql) {
  // Every query yields four text columns; callers pad the ones they lack with '' so that row[2]
  // and row[3] always exist.
  std::vector<std::vector<std::string>> rows;
  c.Query(sql, {}, [&](const Row& r) {
    rows.push_back({r.text(0), r.text(1), r.text(2), r.text(3)});
  });
  return rows;
}

// Seals the values of one column afresh; answers how many.
int64_t ResealColumn(Connection& c, const SealedColumn& column) {
  struct Value {
    int64_t rowid;
    std::string place;
    std::string sealed;
  };
  std::vector<Value> values;
  // Only BLOB values are read here, and TEXT values are left to SealLegacyValues.
  c.Query(std::string("SELECT rowid, ") + column.row_key + ", " + column.extra + ", " +
              column.column + " FROM " + column.table + " WHERE typeof(" + column.column +
              ") = 'blob'",
          {}, [&](const Row& r) {
            // The place each value is bound to comes from the row's key and extra columns through
            // column.place.
            values.push_back({r.integer(0), column.place(r.text(1), r.text(2)), r.blob(3)});
          });
  const DataKey& key = c.RequireKey();
  int64_t resealed = 0;
  // Values are collected before any UPDATE, so rows are changed only after the query has finished.
  for (const Value& v : values) {
    auto plain = key.Open(v.sealed, v.place);
    // A value the key cannot open is left unchanged and is not counted.
    if (!plain) continue;
    c.Execute(std::string("UPDATE ") + column.table + " SET " + column.column + " = ? WHERE rowid = ?",
              {Sealed(c, v.place, *plain), v.rowid});
    ++resealed;
  }
  return resealed;
}

}  // namespace

int64_t UpgradeLegacySeals(Connection& c) {
  if (c.QueryInt("PRAGMA user_version").value_or(0) != 2) return 0;
  const DataKey* key = c.key();
  // Without a key that opens the data, the version stays 2, so a later HoldKey call tries again.
  if (!key || !KeyOpensData(c, *key)) return 0;
  int64_t resealed = 0;
  for (const SealedColumn& column : kSealedColumns) resealed += ResealColumn(c, column);
  // The version moves to 3 only after every column has been processed.
  c.ExecuteScript("PRAGMA user_version=3;");
  return resealed;
}

void SealLegacyValues(Connection& c) {
  for (const auto& row :
       PlainRows(c, "SELECT id, text, '', '' FROM documents WHERE typeof(text) = 'text'")) {
    c.Execute("UPDATE documents SET text = ? WHERE id = ?",
              {Sealed(c, DocumentTextPlace(row[0]), row[1]), row[0]});
  }
  for (const auto& row :
       PlainRows(c, "SELECT id, text, '', '' FROM detections WHERE typeof(text) = 'text'")) {
    c.Execute("UPDATE detections SET text = ? WHERE id = ?",
              {Sealed(c, DetectionTextPlace(row[0]), row[1]), row[0]});
  }
  for (const auto& row :
       PlainRows(c,
                 "SELECT document_id, anonymized_text, '', '' FROM anonymizations "
                 "WHERE typeof(anonymized_text) = 'text'")) {
    c.Execute("UPDATE anonymizations SET anonymized_text = ? WHERE document_id = ?",
              {Sealed(c, AnonymizedTextPlace(row[0]), row[1]), row[0]});
  }
  // Mapping entries are found by project and placeholder; the digest comes from the pii_type and
  // the plain original text before sealing.
  for (const auto& row : PlainRows(c,
                                   "SELECT project_id, placeholder, pii_type, original_text "
                                   "FROM mapping_entries WHERE typeof(original_text) = 'text'")) {
    c.Execute(
        "UPDATE mapping_entries SET original_text = ?, value_digest = ? "
        "WHERE project_id = ? AND placeholder = ?",
        {Sealed(c, MappingValuePlace(row[0], row[1]), row[3]),
         MappingValueDigest(c, row[2], row[3]), row[0], row[1]});
  }
  // Only the surface is sealed; surface_key becomes a digest of pii_type and the old plain
  // surface_key.
  for (const auto& row : PlainRows(c,
                                   "SELECT id, pii_type, surface, surface_key FROM entity_labels "
                                   "WHERE typeof(surface) = 'text'")) {
    c.Execute("UPDATE entity_labels SET surface = ?, surface_key = ? WHERE id = ?",
              {Sealed(c, LabelSurfacePlace(row[0]), row[2]), SurfaceKeyDigest(c, row[1], row[3]),
               row[0]});
  }
}

}  // namespace devbackend
