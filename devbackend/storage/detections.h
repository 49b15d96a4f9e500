// Detections: the findings of a document, offsets in UTF-16 code units.
#pragma once

#include <cstdint>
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
// Replaces the document's findings with `detections`.
void ReplaceDetections(Connection& c, const std::string& document_id,
                       const std::vector<Detection>& detections);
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
