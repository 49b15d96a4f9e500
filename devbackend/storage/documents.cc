/*
 * Reads and writes the documents table, with each document's text sealed under a place derived
 * from its id. CreateDocument starts a document at "uploaded", FinishDetection sets "detected",
 * PurgeDocument "purged", and RecoverInterruptedRuns settles rows left at "detecting".
 * detection_inputs doubles as a flag: NULL after ClearDetectionResult means the findings are being
 * replaced and may be partial, and both the recovery and DiscardIncompleteDetections test for
 * that. FinishDetection, PurgeDocument and BumpRevision raise revision, and so does the recovery
 * for a cleared document.
 */
#include "storage/documents.h"

#include "core/ids.h"
#include "core/text.h"
#include "storage/sealed.h"

namespace devbackend {
namespace {

// ReadDocument reads these columns by index, so the two orders must match.
constexpr const char* kDocumentColumns =
    "id, project_id, filename, mime_type, text, status, created_at, detection_inputs, quality, "
    "revision";

// The id is read first because the text is unsealed under a place derived from it.
Document ReadDocument(Connection& c, const Row& r) {
  Document d;
  d.id = r.text(0);
  d.project_id = r.text(1);
  d.filename = r.optional_text(2);
  d.mime_type = r.text(3);
  d.text = Unsealed(c, DocumentTextPlace(d.id), r, 4);
  d.status = r.text(5);
  d.created_at = r.text(6);
  d.detection_inputs = r.optional_text(7);
  d.quality = r.optional_text(8);
  d.revision = r.integer(9);
  return d;
}

}  // namespace

std::optional<Document> FindDocument(Connection& c, const std::string& id) {
  std::optional<Document> out;
  c.Query(std::string("SELECT ") + kDocumentColumns + " FROM documents WHERE id = ?", {id},
          [&](const Row& r) { out = ReadDocument(c, r); });
  return out;
}

Document CreateDocument(Connection& c, const std::string& project_id,
                        const std::optional<std::string>& filename, const std::string& mime_type,
                        const std::string& text) {
  Document d;
  // The returned Document holds the plain text; only the sealed value is written.
  d.id = NewUuid();
  d.project_id = project_id;
  d.filename = filename;
  d.mime_type = mime_type;
  d.text = text;
  d.status = "uploaded";
  d.created_at = NowIso();
  c.Execute(
      "INSERT INTO documents (id, project_id, filename, mime_type, text, status, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      {d.id, d.project_id, OptionalText(d.filename), d.mime_type,
       Sealed(c, DocumentTextPlace(d.id), d.text), d.status, d.created_at});
  return d;
}

std::vector<DocumentListItem> ListProjectDocuments(Connection& c, const std::string& project_id) {
  std::vector<DocumentListItem> out;
  c.Query(
      "SELECT id, filename, mime_type, status, created_at FROM documents WHERE project_id = ? "
      "ORDER BY created_at DESC, rowid DESC",
      {project_id}, [&](const Row& r) {
        out.push_back({r.text(0), r.optional_text(1), r.text(2), r.text(3), r.text(4)});
      });
  return out;
}

void SetDocumentStatus(Connection& c, const std::string& id, const std::string& status) {
  c.Execute("UPDATE documents SET status = ? WHERE id = ?", {status, id});
}

void FinishDetection(Connection& c, const std::string& id, const Json& inputs, const Json& quality) {
  // The status is set to "detected" whatever it was before, and the inputs and quality are stored
  // as JSON text.
  c.Execute(
      "UPDATE documents SET status = 'detected', detection_inputs = ?, quality = ?, "
      "revision = revision + 1 WHERE id = ?",
      {DumpJson(inputs), DumpJson(quality), id});
}

void ClearDetectionResult(Connection& c, const std::string& id) {
  // Leaves the status and revision as they are.
  c.Execute("UPDATE documents SET detection_inputs = NULL, quality = NULL WHERE id = ?", {id});
}

void BumpRevision(Connection& c, const std::string& id) {
  c.Execute("UPDATE documents SET revision = revision + 1 WHERE id = ?", {id});
}

void DeleteDocument(Connection& c, const std::string& id) {
  c.Execute("DELETE FROM documents WHERE id = ?", {id});
}

void PurgeDocument(Connection& c, const std::string& id) {
  // Manual findings are deleted too, and the text becomes a sealed empty string rather than NULL.
  c.Execute("DELETE FROM detections WHERE document_id = ?", {id});
  c.Execute(
      "UPDATE documents SET text = ?, status = 'purged', detection_inputs = NULL, "
      "quality = NULL, revision = revision + 1 WHERE id = ?",
      {Sealed(c, DocumentTextPlace(id), ""), id});
}

void RecoverInterruptedRuns(Connection& c) {
  // This must come before the update below, which moves every "detecting" row to another status;
  // in the other order this delete would match nothing.
  c.Execute(
      "DELETE FROM detections WHERE source <> 'manual' AND document_id IN "
      "(SELECT id FROM documents WHERE status = 'detecting' AND detection_inputs IS NULL)");
  // The boolean adds 1 only for cleared documents. For example, a "detecting" row with inputs and
  // an anonymization becomes "anonymized" with the same revision, while one with NULL inputs
  // becomes "uploaded" at revision plus one.
  c.Execute(
      "UPDATE documents SET status = CASE WHEN detection_inputs IS NULL THEN 'uploaded' "
      "WHEN EXISTS (SELECT 1 FROM anonymizations a WHERE a.document_id = documents.id) "
      "THEN 'anonymized' ELSE 'detected' END, "
      "revision = revision + (detection_inputs IS NULL) WHERE status = 'detecting'");
}

Json DocumentJson(const Document& d) {
  Json j{{"id", d.id},
         {"text", d.text},
         {"filename", OrNull(d.filename)},
         {"mime_type", d.mime_type},
         {"char_count", CodePointCount(d.text)},
         {"status", d.status},
         {"project_id", d.project_id},
         {"created_at", d.created_at}};
  // The stored JSON text is parsed back into objects, and an absent result is left out rather than
  // sent as null.
  if (d.detection_inputs) j["detection_inputs"] = Json::parse(*d.detection_inputs);
  if (d.quality) j["quality"] = Json::parse(*d.quality);
  return j;
}

Json DocumentListItemJson(const DocumentListItem& d) {
  return Json{{"id", d.id},
              {"filename", OrNull(d.filename)},
              {"mime_type", d.mime_type},
              {"status", d.status},
              {"created_at", d.created_at}};
}

}  // namespace devbackend
