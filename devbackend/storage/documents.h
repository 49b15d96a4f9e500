// Documents: the extracted text of a pasted or uploaded document and where
// it stands (uploaded, detecting, detected, anonymized, purged).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "storage/database.h"

namespace devbackend {

struct Document {
  std::string id;
  std::string project_id;
  std::optional<std::string> filename;
  std::string mime_type;
  std::string text;  // UTF-8; empty once purged
  std::string status;
  std::string created_at;
  std::optional<std::string> detection_inputs;  // JSON text
  std::optional<std::string> quality;           // JSON text
  // Raised whenever the findings change; an anonymization made at an older
  // revision is stale.
  int64_t revision = 0;
};

struct DocumentListItem {
  std::string id;
  std::optional<std::string> filename;
  std::string mime_type;
  std::string status;
  std::string created_at;
};

std::optional<Document> FindDocument(Connection& c, const std::string& id);
Document CreateDocument(Connection& c, const std::string& project_id,
                        const std::optional<std::string>& filename, const std::string& mime_type,
                        const std::string& text);
// Newest first.
std::vector<DocumentListItem> ListProjectDocuments(Connection& c, const std::string& project_id);

void SetDocumentStatus(Connection& c, const std::string& id, const std::string& status);
// Stores the inputs and quality of a finished detection run: status
// "detected", revision raised.
void FinishDetection(Connection& c, const std::string& id, const Json& inputs, const Json& quality);
// Clears the inputs and quality of the last run: the document's findings are
// about to be replaced.
void ClearDetectionResult(Connection& c, const std::string& id);
void BumpRevision(Connection& c, const std::string& id);
void DeleteDocument(Connection& c, const std::string& id);
// Drops the text and findings and marks the document "purged".
void PurgeDocument(Connection& c, const std::string& id);

// A run that was under way when the process ended left "detecting" behind;
// such documents go back to what their findings say. One whose findings were
// being replaced loses the machine findings stored so far and is "uploaded"
// again, waiting for a new run.
void RecoverInterruptedRuns(Connection& c);

// The wire record DocumentRecord.
Json DocumentJson(const Document& d);
Json DocumentListItemJson(const DocumentListItem& d);

}  // namespace devbackend
