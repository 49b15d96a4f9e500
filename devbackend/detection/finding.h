// A finding as the detection stages produce it, before it becomes a stored
// detection with UTF-16 offsets and an id.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace devbackend {

struct Finding {
  size_t begin = 0;  // byte offset into the UTF-8 text
  size_t end = 0;    // exclusive
  std::string pii_type;
  double confidence = 0;
  std::string source;  // "pattern", "ner" or "rule"
  std::string status = "pending";
  std::optional<std::string> rule_id;
  std::optional<std::string> custom_label;  // for OTHER findings of custom-type rules
};

// Accepted spans, for keeping findings of lower priority out of them.
class SpanSet {
 public:
  bool Overlaps(size_t begin, size_t end) const;
  void Add(size_t begin, size_t end);

 private:
  // begin → end of disjoint spans.
  std::map<size_t, size_t> spans_;
};

// Sorts findings by position (begin, then end).
void SortByPosition(std::vector<Finding>& findings);

}  // namespace devbackend
