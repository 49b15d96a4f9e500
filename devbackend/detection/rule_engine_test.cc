/*
 * Drives RuleEngine end to end on short texts: term matching with case and word-boundary options,
 * types and labels of flagged findings, dismissal of covered findings, pattern checks and the
 * match budget. Findings are compared as the substrings that their byte offsets cut from the text.
 */
#include "detection/rule_engine.h"

#include <gtest/gtest.h>

namespace devbackend {
namespace {

// Fills RuleSpec positionally with rule_type "term" and no label. By default matching is
// case-insensitive and whole-word, like RuleSpec's own defaults.
RuleSpec Term(std::string id, std::string term, std::string kind, std::optional<std::string> type = {},
              bool case_sensitive = false, bool whole_word = true) {
  return {std::move(id), std::move(term), "term", std::move(kind), std::move(type), std::nullopt,
          case_sensitive, whole_word};
}

// A detector finding that sets no status, so the dismissal test relies on Finding's default status
// being "pending".
Finding Found(size_t begin, size_t end, std::string type) {
  Finding f;
  f.begin = begin;
  f.end = end;
  f.pii_type = std::move(type);
  f.confidence = 0.8;
  f.source = "ner";
  return f;
}

std::vector<std::string> Texts(const std::string& text, const std::vector<Finding>& findings) {
  std::vector<std::string> out;
  for (const Finding& f : findings) out.push_back(text.substr(f.begin, f.end - f.begin));
  return out;
}

TEST(RuleEngineTest, TermsMatchWholeWordsAndIgnoreCaseByDefault) {
  // The same term appears capitalised, in lower case, and followed by "s" inside a longer word.
  const std::string text = "M\xC3\xBCller, m\xC3\xBCller und M\xC3\xBCllers Akte; Projekt Apollo-X";
  struct Case {
    RuleSpec rule;
    std::vector<std::string> expected;
  };
  // By default only the two standalone forms match, not the one followed by "s". Case-sensitive
  // matching finds only the capitalised one, and with whole word off all three match. The hyphen
  // in "Apollo-X" is escaped, so it matches literally.
  const std::vector<Case> cases = {
      {Term("r", "M\xC3\xBCller", "always_flag", "PERSON"), {"M\xC3\xBCller", "m\xC3\xBCller"}},
      {Term("r", "M\xC3\xBCller", "always_flag", "PERSON", true), {"M\xC3\xBCller"}},
      {Term("r", "M\xC3\xBCller", "always_flag", "PERSON", false, false),
       {"M\xC3\xBCller", "m\xC3\xBCller", "M\xC3\xBCller"}},
      {Term("r", "Apollo-X", "always_flag", "OTHER"), {"Apollo-X"}},
  };
  for (const Case& c : cases) {
    RuleEngine engine(text, {c.rule});
    EXPECT_EQ(Texts(text, engine.FlaggedFindings()), c.expected)
        << c.rule.term << " case=" << c.rule.case_sensitive << " whole=" << c.rule.whole_word;
  }
}

TEST(RuleEngineTest, AlwaysFlagRulesCarryTheirTypeOrCustomLabel) {
  const std::string text = "Mandant ACME-17 und Projekt Falke";
  // The regex rule has a label, so its finding is OTHER with that label. Sorting by position puts
  // it before "Falke".
  RuleSpec regex{"r1", "ACME-[0-9]+", "regex", "always_flag", std::nullopt, "AKTE", true, true};
  RuleEngine engine(text, {regex, Term("r2", "Falke", "always_flag", "ORGANIZATION")});
  const auto flagged = engine.FlaggedFindings();
  ASSERT_EQ(flagged.size(), 2u);
  EXPECT_EQ(flagged[0].pii_type, "OTHER");
  EXPECT_EQ(flagged[0].custom_label, "AKTE");
  EXPECT_EQ(flagged[0].rule_id, "r1");
  EXPECT_EQ(flagged[0].source, "rule");
  EXPECT_EQ(flagged[1].pii_type, "ORGANIZATION");
  EXPECT_EQ(engine.hits().at("r1"), 1);
}

TEST(RuleEngineTest, NeverFlagRulesDismissCoveredFindingsOfTheirType) {
  const std::string text = "Kanzlei Weber und Anna Weber";
  // Only the first finding lies inside "Kanzlei Weber" (bytes 0 to 13) and also has the rule's
  // type. The third covers the same bytes but has another type.
  std::vector<Finding> findings = {Found(8, 14, "PERSON"), Found(18, 28, "PERSON"),
                                   Found(8, 14, "ORGANIZATION")};
  RuleEngine engine(text, {Term("r", "Kanzlei Weber", "never_flag", "PERSON")});
  engine.Dismiss(findings);
  EXPECT_EQ(findings[0].status, "rejected");
  EXPECT_EQ(findings[0].rule_id, "r");
  EXPECT_EQ(findings[1].status, "pending") << "outside the term";
  EXPECT_EQ(findings[2].status, "pending") << "another type";
  EXPECT_EQ(engine.hits().at("r"), 1);
}

TEST(RuleEngineTest, ChecksUserPatterns) {
  struct Case {
    std::string pattern;
    std::optional<std::string> problem;
  };
  const std::vector<Case> cases = {
      {"AZ-\\d{4}", std::nullopt},
      {"(unclosed", "bad_pattern"},
      {"a*", "pattern_matches_empty"},
      {"\\b", "pattern_matches_empty"},
      {"x?", "pattern_matches_empty"},
      {std::string(501, 'a'), "pattern_too_long"},
      {"(a+)+b", std::nullopt},  // harmless on RE2: no backtracking
  };
  for (const Case& c : cases) EXPECT_EQ(CheckRulePattern(c.pattern), c.problem) << c.pattern;
}

TEST(RuleEngineTest, StopsAtTheMatchBudget) {
  const std::string text(2000, 'a');
  RuleBudget budget;
  budget.max_matches_per_rule = 10;
  // whole_word is off because every "a" sits between other letters and would fail the boundary
  // check. The first rule stops at 10 spans and exhausts the budget, so the identical second rule
  // never runs.
  RuleSpec rule{"r", "a", "regex", "always_flag", "OTHER", std::nullopt, true, false};
  RuleEngine engine(text, {rule, rule}, budget);
  EXPECT_TRUE(engine.budget_exhausted());
  EXPECT_EQ(engine.FlaggedFindings().size(), 10u) << "the second rule was skipped";
}

}  // namespace
}  // namespace devbackend
