#include "storage/legacy_upgrade.h"

#include <vector>

#include "storage/sealed.h"

namespace devbackend {
namespace {

// Plain values of one sealed column: the row's key columns and the value.
std::vector<std::vector<std::string>> PlainRows(Connection& c, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  c.Query(sql, {}, [&](const Row& r) {
    rows.push_back({r.text(0), r.text(1), r.text(2), r.text(3)});
  });
  return rows;
}

}  // namespace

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
  for (const auto& row : PlainRows(c,
                                   "SELECT project_id, placeholder, pii_type, original_text "
                                   "FROM mapping_entries WHERE typeof(original_text) = 'text'")) {
    c.Execute(
        "UPDATE mapping_entries SET original_text = ?, value_digest = ? "
        "WHERE project_id = ? AND placeholder = ?",
        {Sealed(c, MappingValuePlace(row[0], row[1]), row[3]),
         MappingValueDigest(c, row[2], row[3]), row[0], row[1]});
  }
  for (const auto& row : PlainRows(c,
                                   "SELECT id, pii_type, surface, surface_key FROM entity_labels "
                                   "WHERE typeof(surface) = 'text'")) {
    c.Execute("UPDATE entity_labels SET surface = ?, surface_key = ? WHERE id = ?",
              {Sealed(c, LabelSurfacePlace(row[0]), row[2]), SurfaceKeyDigest(c, row[1], row[3]),
               row[0]});
  }
}

}  // namespace devbackend
