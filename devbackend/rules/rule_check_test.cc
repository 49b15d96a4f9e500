/*
 * Table tests for FindClash: each case pairs a kept rule with an added one and states the expected
 * clash. The check runs in both directions, so a clash must not depend on which rule came first.
 * Small builders make term, pattern, always-flag and type-narrowed rules, and Name turns results
 * into strings for readable failures.
 */
#include "rules/rule_check.h"

#include <gtest/gtest.h>

namespace devbackend {
namespace {

// A never-flag term with no PII type or label, ignoring case unless told otherwise.
Rule Term(std::string term, bool case_sensitive = false) {
  Rule r;
  r.term = std::move(term);
  r.rule_type = "term";
  r.kind = "never_flag";
  r.case_sensitive = case_sensitive;
  return r;
}

// Keeps Term's kind and case flag and only switches the rule type to regex.
Rule Pattern(std::string pattern) {
  Rule r = Term(std::move(pattern));
  r.rule_type = "regex";
  return r;
}

// The rule on the always-flag list, flagging `type`.
Rule Flagging(Rule r, std::string type) {
  // Moving a rule to the always-flag list with a type keeps its text, so it can clash as
  // kOppositeKind.
  r.kind = "always_flag";
  r.pii_type = std::move(type);
  return r;
}

// The never-flag rule narrowed to findings of `type`.
Rule OnlyFor(Rule r, std::string type) {
  // The kind stays never_flag, so only the type scope differs, as in the last case.
  r.pii_type = std::move(type);
  return r;
}

// Comparing names as strings makes a failure print "same rule" rather than an enum number.
const char* Name(RuleClash clash) {
  switch (clash) {
    case RuleClash::kNone: return "none";
    case RuleClash::kSameRule: return "same rule";
    case RuleClash::kOppositeKind: return "opposite kind";
  }
  return "?";
}

TEST(RuleCheckTest, RulesClashWhenTheyMatchTheSameText) {
  constexpr bool kCase = true;
  struct Case {
    const char* name;
    Rule kept;
    Rule added;
    RuleClash clash;
  };
  // Pattern cases check that regex text compares exactly, case included. The term cases cover each
  // mix of case sensitivity, and the last two cases cover a term against a pattern and a differing
  // type scope.
  const Case cases[] = {
      {"a pattern and its opposite class", Pattern("AZ-\\d{4}"), Pattern("AZ-\\D{4}"), RuleClash::kNone},
      {"white space and its opposite", Pattern("\\S+X"), Pattern("\\s+X"), RuleClash::kNone},
      {"patterns that ignore case still compare exactly", Pattern("acme"), Pattern("ACME"), RuleClash::kNone},
      {"the same pattern", Pattern("AZ-\\d{4}"), Pattern("AZ-\\d{4}"), RuleClash::kSameRule},
      {"the same pattern on the other list", Pattern("AZ-\\d{4}"), Flagging(Pattern("AZ-\\d{4}"), "CASE_NUMBER"),
       RuleClash::kOppositeKind},
      {"terms that both respect case", Term("acme", kCase), Term("ACME", kCase), RuleClash::kNone},
      {"terms that both respect case, on both lists", Term("acme", kCase),
       Flagging(Term("ACME", kCase), "ORGANIZATION"), RuleClash::kNone},
      {"the same term respecting case", Term("ACME", kCase), Term("ACME", kCase), RuleClash::kSameRule},
      {"terms that ignore case", Term("acme"), Term("ACME"), RuleClash::kSameRule},
      {"umlauts that ignore case", Term("müller"), Term("MÜLLER"), RuleClash::kSameRule},
      {"one term ignores case: it matches the other's text", Term("acme", kCase), Term("ACME"),
       RuleClash::kSameRule},
      {"terms that ignore case, on both lists", Term("acme"), Flagging(Term("ACME"), "ORGANIZATION"),
       RuleClash::kOppositeKind},
      {"a term and a pattern of the same text", Term("acme"), Pattern("acme"), RuleClash::kNone},
      {"the same term for another type", OnlyFor(Term("acme"), "PERSON"), Term("acme"), RuleClash::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Which of the two came first makes no difference.
    EXPECT_STREQ(Name(FindClash({c.kept}, c.added)), Name(c.clash));
    // The swapped call repeats the check with the roles reversed.
    EXPECT_STREQ(Name(FindClash({c.added}, c.kept)), Name(c.clash));
  }
}

}  // namespace
}  // namespace devbackend
