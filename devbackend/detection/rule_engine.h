// Custom rules during a detection run: always-flag rules add findings,
// never-flag rules dismiss the findings they cover.
//
// Terms and user-supplied patterns both run on RE2, whose matching time grows
// linearly with the text and never backtracks, and under a shared budget: a
// memory cap per compiled pattern, a cap on matches per rule, and a time cap
// for all rules of a run. Rules left when the budget runs out are skipped and
// the run reports it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "detection/finding.h"

namespace devbackend {

struct RuleSpec {
  std::string id;
  std::string term;
  std::string rule_type;  // "term" or "regex"
  std::string kind;       // "never_flag" or "always_flag"
  std::optional<std::string> pii_type;
  std::optional<std::string> label;
  bool case_sensitive = false;
  bool whole_word = true;
};

struct RuleBudget {
  std::chrono::milliseconds total_time{1000};
  size_t max_matches_per_rule = 10000;
  int64_t max_pattern_memory = 1 << 20;
};

// Why a pattern cannot become a rule: "bad_pattern", "pattern_too_long"
// (over 500 characters) or "pattern_matches_empty"; nothing when it is fine.
std::optional<std::string> CheckRulePattern(std::string_view pattern);

class RuleEngine {
 public:
  // Finds every rule's occurrences in `text` (UTF-8) within the budget.
  RuleEngine(std::string_view text, const std::vector<RuleSpec>& rules,
             const RuleBudget& budget = {});

  // Findings of the always-flag rules, source "rule" and confidence 0.95,
  // typed by the rule's type or, for a custom type, OTHER with that label.
  // Where occurrences overlap, the earlier rule wins. Sorted by position.
  std::vector<Finding> FlaggedFindings();

  // Marks "rejected", with the rule's id, every finding that overlaps an
  // occurrence of a never-flag rule for its type (or for any type).
  void Dismiss(std::vector<Finding>& findings);

  // Matches per rule id so far (flagged occurrences and dismissed findings).
  const std::map<std::string, int64_t>& hits() const { return hits_; }
  bool budget_exhausted() const { return budget_exhausted_; }

 private:
  struct Occurrences {
    RuleSpec rule;
    std::vector<std::pair<size_t, size_t>> spans;  // byte offsets
  };
  std::vector<Occurrences> occurrences_;
  std::map<std::string, int64_t> hits_;
  bool budget_exhausted_ = false;
};

}  // namespace devbackend
