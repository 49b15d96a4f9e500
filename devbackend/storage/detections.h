// Detections: the findings of a document, offsets in UTF-16 code units.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "storage/database.h"

namespace devbackend {

struct Detection {
  std::string id;
  int64_t start = 0;
  int64_t end = 0;
  std::optional<int64_t> original_start;
  std::optional<int64_t> original_end;
  std::string text;
  std::string pii_type;
  double confidence = 0;
  std::string source;
  std::string status = "pending";
  std::optional<std::string> cluster_id;
  std::optional<std::string> rule_id;
  std::optional<std::string> metadata_json;
};

// In text order (start, then end).
std::vector<Detection> ListDetections(Connection& c, const std::string& document_id);
std::optional<Detection> FindDetection(Connection& c, const std::string& document_id,
                                       const std::string& detection_id);
// How long one transaction of ReplaceDetectionsInTurns may hold the
// database lock (it always does at least one step).
inline constexpr std::chrono::milliseconds kDetectionStoreTurn{50};

// Replaces the document's findings with `detections` in turns: transactions
// of about `turn` each, with a pause between them so that other requests get
// at the database. A large document's findings stored at once would hold its
// lock for many seconds. The first transaction clears the document's
// detection result (inputs and quality), which marks its findings as
// incomplete until `finish` has run in the last one (see
// DiscardIncompleteDetections). `still_ours` is asked in every transaction
// first; once it says no, storing stops and answers false, leaving the
// document to whoever took it over.
bool ReplaceDetectionsInTurns(Database& db, const std::string& document_id,
                                const std::vector<Detection>& detections,
                                const std::function<bool(Connection&)>& still_ours,
                                const std::function<void(Connection&)>& finish,
                                std::chrono::milliseconds turn = kDetectionStoreTurn);
// After a replacement that did not finish: removes the machine findings of a
// document whose detection result is cleared (manual ones stay; a document
// never detected has no others), so that no partial set of findings can be
// taken for the whole. Answers whether the document was in that state.
bool DiscardIncompleteDetections(Connection& c, const std::string& document_id);
void InsertDetection(Connection& c, const std::string& document_id, const Detection& d);
// Writes status, type, confidence, rule and metadata of an existing finding.
void UpdateDetection(Connection& c, const std::string& document_id, const Detection& d);
// Sets `to` on the findings with status `from` (any status when empty) and
// confidence of at least `min_confidence`; returns how many changed.
int64_t SetStatuses(Connection& c, const std::string& document_id, const std::string& from,
                    const std::string& to, double min_confidence);

// The custom label held in metadata_json, if any.
std::optional<std::string> CustomLabelOf(const Detection& d);

Json DetectionJson(const Detection& d);

}  // namespace devbackend
