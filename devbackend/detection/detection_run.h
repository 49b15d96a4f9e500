// One detection run over a document: the stages in order, each giving the
// findings it adds as detections with UTF-16 offsets.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "detection/finding.h"
#include "detection/rule_engine.h"
#include "storage/detections.h"

namespace devbackend {

class DetectionRun {
 public:
  // `text` must outlive the run.
  DetectionRun(std::string_view text, const std::vector<RuleSpec>& rules,
               const RuleBudget& budget = {});

  // Stage "patterns": structured data and the findings of always-flag rules
  // (a rule's finding replaces pattern findings it overlaps).
  std::vector<Detection> PatternStage();
  // Stage "ner": person names outside everything found before.
  std::vector<Detection> NameStage();

  // Never-flag rules have set "rejected" and the rule id on the findings they
  // cover in both stages.
  const std::map<std::string, int64_t>& rule_hits() const { return rules_.hits(); }
  bool rule_budget_exhausted() const { return rules_.budget_exhausted(); }

 private:
  std::vector<Detection> Convert(std::vector<Finding>& findings);

  std::string_view text_;
  Utf16Index index_;
  RuleEngine rules_;
  SpanSet taken_;
  // Findings of one entity (type and surface) share a cluster id.
  std::map<std::string, std::string> clusters_;
};

}  // namespace devbackend
