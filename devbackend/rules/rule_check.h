// The checks every new rule passes, whether it comes from the create form or
// from a row of a CSV import, and how it relates to the rules already kept.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "storage/rules.h"

namespace devbackend {

// A new rule as the user gives it.
struct RuleDraft {
  std::string term;
  std::string rule_type = "term";
  std::string kind;
  std::optional<std::string> pii_type;
  // The custom type name as typed; empty counts as none.
  std::optional<std::string> label;
  bool case_sensitive = false;
  bool whole_word = true;
  bool enabled = true;
};

// Why a draft cannot become a rule: the reason key the import reports for
// the row (also the start of the create form's 422 detail) and a sentence.
struct RuleProblem {
  std::string reason_key;
  std::string text;
};

// The rule a draft makes (term trimmed, custom type name in its placeholder
// form) or the first problem found.
std::variant<Rule, RuleProblem> CheckRuleDraft(const RuleDraft& draft);

enum class RuleClash {
  kNone,
  // The same term, rule type, kind and type scope: nothing new to add.
  kSameRule,
  // The same term and rule type on the other list.
  kOppositeKind,
};

// Two rules clash when they match the same text. Patterns compare exactly:
// a change of letter case can change what a pattern means (\d and \D).
// Terms compare without regard to letter case when either rule ignores case,
// and exactly when both respect it ("ACME" and "acme" then match different
// text).
RuleClash FindClash(const std::vector<Rule>& kept, const Rule& rule);

}  // namespace devbackend
