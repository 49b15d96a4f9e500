/*
 * Turns a user's rule draft into a stored-rule shape or the first problem found, and decides
 * whether a new rule repeats or contradicts a kept one. CheckRuleDraft normalises and validates.
 * FindClash then compares the checked rule against the kept list through MatchSameText. The create
 * route and the CSV import both call the two in that order.
 */
#include "rules/rule_check.h"

#include "core/pii_types.h"
#include "core/text.h"

namespace devbackend {
namespace {

// Case is ignored unless both rules respect it. For example, "acme" (case-sensitive) against
// "ACME" (case-insensitive) lowercases both, and they match. whole_word plays no part in the
// comparison.
bool MatchSameText(const Rule& a, const Rule& b) {
  if (a.rule_type != b.rule_type) return false;
  if (a.rule_type == "regex" || (a.case_sensitive && b.case_sensitive)) return a.term == b.term;
  return ToLowerText(a.term) == ToLowerText(b.term);
}

}  // namespace

// Checks run in a fixed order and the first failure wins. For example, a bad kind is reported
// before an empty term.
std::variant<Rule, RuleProblem> CheckRuleDraft(const RuleDraft& draft) {
  Rule rule;
  // Trimming first makes a term of only spaces fail as empty_term, and the length limits count the
  // trimmed text.
  rule.term = Trim(draft.term);
  rule.rule_type = draft.rule_type;
  rule.kind = draft.kind;
  rule.pii_type = draft.pii_type;
  rule.case_sensitive = draft.case_sensitive;
  rule.whole_word = draft.whole_word;
  rule.enabled = draft.enabled;

  if (rule.rule_type != "term" && rule.rule_type != "regex") {
    return RuleProblem{"bad_rule_type", "rule_type must be term or regex"};
  }
  if (rule.kind != "never_flag" && rule.kind != "always_flag") {
    return RuleProblem{"bad_kind", "kind must be never_flag or always_flag"};
  }
  if (rule.term.empty()) return RuleProblem{"empty_term", "the term is empty"};
  if (rule.rule_type == "term") {
    // Counts code points, not bytes, so "Ü1" is two characters and passes, although it is three
    // bytes.
    const size_t length = CodePointCount(rule.term);
    if (length < 2) return RuleProblem{"term_too_short", "the term needs at least 2 characters"};
    if (length > 200) {
      return RuleProblem{"term_too_long", "the term may hold at most 200 characters"};
    }
  } else if (auto problem = CheckRulePattern(rule.term)) {
    return RuleProblem{*problem, "the pattern cannot be used"};
  }
  if (rule.pii_type && !IsPiiType(*rule.pii_type)) {
    return RuleProblem{"bad_pii_type", "unknown PII type"};
  }
  // A blank label counts as none. It is canonicalised before the checks, and only the canonical
  // form is stored on the rule.
  if (draft.label && !Trim(*draft.label).empty()) {
    const std::string canonical = CanonicalLabel(*draft.label);
    if (rule.kind != "always_flag") {
      return RuleProblem{"label_requires_always_flag", "a custom type needs an always-flag rule"};
    }
    if (rule.pii_type) {
      return RuleProblem{"label_conflicts_pii_type", "a custom type replaces the PII type"};
    }
    if (!IsValidLabel(canonical)) {
      return RuleProblem{"bad_label", "the type name needs 2 to 24 letters or underscores"};
    }
    if (IsReservedLabel(canonical)) return RuleProblem{"label_reserved", "the type name is reserved"};
    rule.label = canonical;
  }
  // An always-flag rule needs something to flag as: either a PII type or a valid custom label set
  // just above.
  if (rule.kind == "always_flag" && !rule.pii_type && !rule.label) {
    return RuleProblem{"pii_type_required", "an always-flag rule needs a PII type"};
  }
  return rule;
}

// Returns at the first kept rule that matches the same text and has the other kind, or has the
// same kind with equal pii_type and label. A same-kind rule for another type scope is passed over.
// So "acme" for PERSON and a plain "acme" give kNone.
RuleClash FindClash(const std::vector<Rule>& kept, const Rule& rule) {
  for (const Rule& other : kept) {
    if (!MatchSameText(other, rule)) continue;
    if (other.kind != rule.kind) return RuleClash::kOppositeKind;
    if (other.pii_type == rule.pii_type && other.label == rule.label) return RuleClash::kSameRule;
  }
  return RuleClash::kNone;
}

}  // namespace devbackend
