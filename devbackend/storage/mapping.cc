/*
 * Reads and writes a project's mapping entries, which pair a placeholder with an original text,
 * and each document's anonymization. Original and anonymized texts are sealed under a place that
 * names their project and placeholder, or their document, so a value lookup searches a stored
 * digest instead of the sealed column. Placeholder numbers come from the highest used number and a
 * per-project floor. DeleteProjectMapping raises that floor before deleting, and flags the
 * project's anonymizations as having lost their mapping.
 */
#include "storage/mapping.h"

#include "core/ids.h"
#include "storage/sealed.h"

namespace devbackend {
namespace {

// The order here must match the column indexes that ReadEntry reads.
constexpr const char* kColumns =
    "placeholder, prefix, number, original_text, pii_type, label, superseded_by";

MappingEntry ReadEntry(Connection& c, const std::string& project_id, const Row& r) {
  MappingEntry e;
  e.placeholder = r.text(0);
  e.prefix = r.text(1);
  e.number = r.integer(2);
  // The place passed here must be the one InsertMappingEntry sealed with: the project plus the
  // placeholder.
  e.original_text = Unsealed(c, MappingValuePlace(project_id, e.placeholder), r, 3);
  e.pii_type = r.text(4);
  e.label = r.optional_text(5);
  e.superseded_by = r.optional_text(6);
  return e;
}

constexpr const char* kAnonymizationColumns =
    "a.document_id, a.anonymized_text, a.revision, a.result, a.created_at, a.mapping_destroyed";

StoredAnonymization ReadAnonymization(Connection& c, const Row& r) {
  StoredAnonymization a;
  a.document_id = r.text(0);
  // The text can be NULL once ForgetAnonymizedText has run.
  a.anonymized_text = OptionalUnsealed(c, AnonymizedTextPlace(a.document_id), r, 1);
  a.revision = r.integer(2);
  a.result = Json::parse(r.text(3));
  a.created_at = r.text(4);
  a.mapping_destroyed = r.integer(5) != 0;
  return a;
}

}  // namespace

std::vector<MappingEntry> ListMapping(Connection& c, const std::string& project_id) {
  std::vector<MappingEntry> out;
  c.Query(std::string("SELECT ") + kColumns +
              " FROM mapping_entries WHERE project_id = ? ORDER BY rowid",
          {project_id}, [&](const Row& r) { out.push_back(ReadEntry(c, project_id, r)); });
  return out;
}

std::vector<MappingEntry> MappingEntriesForValue(Connection& c, const std::string& project_id,
                                                 const std::string& pii_type,
                                                 const std::string& original_text) {
  std::vector<MappingEntry> out;
  SqlValues binds{project_id, pii_type};
  // A value can yield several digests; each one becomes a bind after the two fixed ones, so 3
  // digests give 5 binds and an IN list of 3 parameters.
  for (SqlValue& digest : MappingValueDigests(c, pii_type, original_text)) binds.push_back(std::move(digest));
  c.Query(std::string("SELECT ") + kColumns +
              " FROM mapping_entries WHERE project_id = ? AND pii_type = ? AND value_digest IN (" +
              ParameterList(binds.size() - 2) + ") ORDER BY rowid",
          binds, [&](const Row& r) { out.push_back(ReadEntry(c, project_id, r)); });
  return out;
}

int64_t NextPlaceholderNumber(Connection& c, const std::string& project_id,
                              const std::string& prefix) {
  // The next number is one more than the larger of the prefix's highest number and the project's
  // floor: a highest of 4 with a floor of 9 gives 10, and no entries with a floor of 0 gives 1. If
  // the project is missing, value_or(0) still yields 1.
  return c.QueryInt(
              "SELECT MAX(COALESCE((SELECT MAX(number) FROM mapping_entries "
              "WHERE project_id = ?1 AND prefix = ?2), 0), placeholder_floor) "
              "FROM projects WHERE id = ?1",
              {project_id, prefix})
             .value_or(0) +
         1;
}

void InsertMappingEntry(Connection& c, const std::string& project_id, const MappingEntry& e) {
  // The value's digest is stored beside the sealed text so that MappingEntriesForValue can find
  // the entry without unsealing it.
  c.Execute(
      "INSERT INTO mapping_entries (project_id, placeholder, prefix, number, original_text, "
      "value_digest, pii_type, label, superseded_by, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {project_id, e.placeholder, e.prefix, e.number,
       Sealed(c, MappingValuePlace(project_id, e.placeholder), e.original_text),
       MappingValueDigest(c, e.pii_type, e.original_text), e.pii_type, OptionalText(e.label),
       OptionalText(e.superseded_by), NowIso()});
}

void SetSupersededBy(Connection& c, const std::string& project_id, const std::string& placeholder,
                     const std::optional<std::string>& superseded_by) {
  c.Execute("UPDATE mapping_entries SET superseded_by = ? WHERE project_id = ? AND placeholder = ?",
            {OptionalText(superseded_by), project_id, placeholder});
}

void DeleteMappingEntry(Connection& c, const std::string& project_id,
                        const std::string& placeholder) {
  c.Execute("DELETE FROM mapping_entries WHERE project_id = ? AND placeholder = ?",
            {project_id, placeholder});
}

void DeleteProjectMapping(Connection& c, const std::string& project_id) {
  // The floor is raised before the delete, and from the highest number across all prefixes:
  // entries numbered up to 7 leave a floor of at least 7, so any prefix continues at 8.
  c.Execute(
      "UPDATE projects SET placeholder_floor = MAX(placeholder_floor, "
      "COALESCE((SELECT MAX(number) FROM mapping_entries WHERE project_id = ?1), 0)) "
      "WHERE id = ?1",
      {project_id});
  // The anonymizations are kept rather than deleted, and only flagged.
  c.Execute("DELETE FROM mapping_entries WHERE project_id = ?", {project_id});
  c.Execute(
      "UPDATE anonymizations SET mapping_destroyed = 1 WHERE document_id IN "
      "(SELECT id FROM documents WHERE project_id = ?)",
      {project_id});
}

std::optional<StoredAnonymization> FindAnonymization(Connection& c,
                                                     const std::string& document_id) {
  std::optional<StoredAnonymization> out;
  c.Query(std::string("SELECT ") + kAnonymizationColumns +
              " FROM anonymizations a WHERE a.document_id = ?",
          {document_id}, [&](const Row& r) { out = ReadAnonymization(c, r); });
  return out;
}

void StoreAnonymization(Connection& c, const StoredAnonymization& a) {
  // Replacing a row also resets `created_at` to the current time.
  c.Execute(
      "INSERT OR REPLACE INTO anonymizations (document_id, anonymized_text, revision, result, "
      "created_at) VALUES (?, ?, ?, ?, ?)",
      {a.document_id, OptionalSealed(c, AnonymizedTextPlace(a.document_id), a.anonymized_text),
       a.revision, DumpJson(a.result), NowIso()});
}

std::vector<StoredAnonymization> ProjectAnonymizations(Connection& c,
                                                       const std::string& project_id) {
  std::vector<StoredAnonymization> out;
  c.Query(std::string("SELECT ") + kAnonymizationColumns +
              " FROM anonymizations a JOIN documents d ON d.id = a.document_id "
              "WHERE d.project_id = ? ORDER BY a.rowid",
          {project_id}, [&](const Row& r) { out.push_back(ReadAnonymization(c, r)); });
  return out;
}

void ForgetAnonymizedText(Connection& c, const std::string& document_id) {
  // Keeps the anonymization row and its result, and drops only the text.
  c.Execute("UPDATE anonymizations SET anonymized_text = NULL WHERE document_id = ?",
            {document_id});
}

void DeleteAnonymization(Connection& c, const std::string& document_id) {
  c.Execute("DELETE FROM anonymizations WHERE document_id = ?", {document_id});
}

Json MappingEntryJson(const MappingEntry& e, int64_t occurrences) {
  // The caller supplies `occurrences`; an absent label or superseded_by becomes JSON null.
  return Json{{"placeholder", e.placeholder},
              {"original_text", e.original_text},
              {"pii_type", e.pii_type},
              {"occurrences", occurrences},
              {"label", OrNull(e.label)},
              {"superseded_by", OrNull(e.superseded_by)}};
}

}  // namespace devbackend
