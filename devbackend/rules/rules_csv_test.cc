/*
 * Tests the rule CSV round trip: export, then import into a fresh database, plus the reported
 * problems and the limits. A fixture gives each test its own encrypted database in a temporary
 * directory. Import runs ImportRulesCsv inside a transaction, as the header requires, and Rules
 * reads the list back. Describe reduces each rule to its user-visible fields, so rule lists from
 * different databases can be compared.
 */
#include "rules/rules_csv.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace devbackend {
namespace {

class RulesCsvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name and the process id go into the directory name, so parallel or concurrent test
    // runs never share a database file.
    dir_ = std::filesystem::temp_directory_path() /
           ("devbackend-rules-csv-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(getpid()));
    // Clears a directory left behind by an earlier run that crashed, so Open starts from an empty
    // store.
    std::filesystem::remove_all(dir_);
    db_ = Database::Open(dir_ / "a.sqlite3", DataKey::Generate()).value();
  }
  void TearDown() override {
    // The database is released before its directory is removed, so its files are closed first.
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  RuleImportResult Import(Database& db, std::string_view csv) {
    return db.Transaction([&](Connection& c) { return ImportRulesCsv(c, csv); });
  }
  std::vector<Rule> Rules(Database& db) {
    return db.With([](Connection& c) { return ListRules(c); });
  }

  std::filesystem::path dir_;
  std::shared_ptr<Database> db_;
};

Rule MakeRule(std::string term, std::string kind, std::optional<std::string> type = {}) {
  Rule r;
  r.term = std::move(term);
  r.kind = std::move(kind);
  r.rule_type = "term";
  r.pii_type = std::move(type);
  return r;
}

std::string Repeat(std::string_view text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// What a rule is, apart from its id and hit counts.
std::string Describe(const Rule& r) {
  // Leaves out ids and hit counts, which differ between databases, so an exported rule and its
  // re-imported copy describe alike. A missing pii_type or label prints as "-".
  return r.term + "|" + r.rule_type + "|" + r.kind + "|" + r.pii_type.value_or("-") + "|" +
         r.label.value_or("-") + "|" + (r.case_sensitive ? "cs" : "ci") + "|" +
         (r.whole_word ? "word" : "sub") + "|" + (r.enabled ? "on" : "off");
}

std::vector<std::string> Describe(const std::vector<Rule>& rules) {
  std::vector<std::string> out;
  for (const Rule& r : rules) out.push_back(Describe(r));
  return out;
}

TEST_F(RulesCsvTest, ExportThenImportGivesBackTheSameRulesInBothLanguages) {
  std::vector<Rule> rules = {MakeRule("=HYPERLINK(\"x\")", "never_flag"),
                             MakeRule("Müller; Söhne, \"GmbH\"", "always_flag", "ORGANIZATION"),
                             MakeRule("'=quoted", "never_flag", "PERSON"),
                             MakeRule("AZ-\\d{4}", "always_flag")};
  rules[1].case_sensitive = true;
  rules[2].whole_word = false;
  rules[2].enabled = false;
  rules[3].rule_type = "regex";
  rules[3].label = "MANDANT";
  db_->With([&](Connection& c) {
    for (const Rule& r : rules) InsertRule(c, r);
  });
  // The rules are read back rather than using `rules` directly, so the comparison sees the
  // defaults and order as stored.
  const std::vector<Rule> kept = Rules(*db_);

  for (bool german : {false, true}) {
    SCOPED_TRACE(german ? "de" : "en");
    // Prepends a byte-order mark, which RulesCsv does not write, so the import must skip one.
    const std::string csv = "\xEF\xBB\xBF" + RulesCsv(kept, german);
    // The header's quoting and separator show the language: "," for English, ";" for German.
    EXPECT_NE(csv.find(german ? "\"term\";\"kind\"" : "\"term\",\"kind\""), std::string::npos);
    EXPECT_NE(csv.find("\"'=HYPERLINK"), std::string::npos) << "the formula guard is written";

    const auto other_dir = dir_ / (german ? "de" : "en");
    auto other = Database::Open(other_dir / "b.sqlite3", DataKey::Generate()).value();
    const RuleImportResult first = Import(*other, csv);
    EXPECT_EQ(first.imported, 4);
    EXPECT_TRUE(first.errors.empty());
    // Equality requires that the import strips the apostrophe added before "=HYPERLINK" while
    // keeping the one that "'=quoted" really begins with.
    EXPECT_EQ(Describe(Rules(*other)), Describe(kept));

    // A second import of the same file finds every term already present, so all four rows are
    // skipped and the list stays at four.
    const RuleImportResult again = Import(*other, csv);
    EXPECT_EQ(again.imported, 0);
    EXPECT_EQ(again.skipped, 4);
    EXPECT_EQ(Rules(*other).size(), 4u);
  }
}

TEST_F(RulesCsvTest, ReportsEachProblemAndKeepsTheGoodRows) {
  db_->With([](Connection& c) { InsertRule(c, MakeRule("Kanzlei Weber", "never_flag")); });
  using Errors = std::vector<std::pair<int64_t, std::string>>;
  struct Case {
    const char* name;
    std::string csv;
    int64_t imported;
    int64_t skipped;
    Errors errors;
  };
  // "Kanzlei Weber" (never_flag) stays in the list across all cases, for the duplicate and
  // kind_conflict checks.
  const Case cases[] = {
      {"empty file", "", 0, 0, {{0, "empty_file"}}},
      {"only blank lines", "\xEF\xBB\xBF\r\n \r\n", 0, 0, {{0, "empty_file"}}},
      {"not UTF-8", "term\nM\xFCller\n", 0, 0, {{0, "not_utf8"}}},
      {"no term column", "begriff,kind\nAcme,never_flag\n", 0, 0, {{0, "missing_header"}}},
      {"header only", "term\n", 0, 0, {}},
      {"term column alone takes the defaults", "TERM\nAcme AG\n", 1, 0, {}},
      {"already present, in another case", "term\nkanzlei weber\n", 0, 1, {}},
      {"twice in one file", "term\nAcme AG\nACME AG\n", 1, 1, {}},
      {"the row numbers count the header and blank rows",
       "term,kind\nx\n\nAcme AG,sometimes\n", 0, 0, {{2, "term_too_short"}, {4, "bad_kind"}}},
      {"row problems",
       "term,kind,pii_type,label,rule_type,case_sensitive,whole_word,enabled\n"
       "  ,never_flag,,,,,,\n"
       "Acme AG,always_flag,,,,,,\n"
       "Acme AG,never_flag,NAME,,,,,\n"
       "Acme AG,never_flag,,,,maybe,,\n"
       "Acme AG,never_flag,,,glob,,,\n"
       "a(,never_flag,,,regex,,,\n"
       "x*,never_flag,,,regex,,,\n"
       "Acme AG,never_flag,,MANDANT,,,,\n"
       "Acme AG,always_flag,PERSON,MANDANT,,,,\n"
       "Acme AG,always_flag,,M1,,,,\n"
       "Acme AG,always_flag,,EMAIL,,,,\n"
       "Kanzlei Weber,always_flag,ORGANIZATION,,,,,\n"
       "Acme AG,always_flag,organization,,,yes,nein,0\n",
       1,
       0,
       {{2, "empty_term"},
        {3, "pii_type_required"},
        {4, "bad_pii_type"},
        {5, "bad_bool"},
        {6, "bad_rule_type"},
        {7, "bad_pattern"},
        {8, "pattern_matches_empty"},
        {9, "label_requires_always_flag"},
        {10, "label_conflicts_pii_type"},
        {11, "bad_label"},
        {12, "label_reserved"},
        {13, "kind_conflict"}}},
      {"term and pattern lengths",
       "term,rule_type\n" + std::string(201, 'a') + ",term\n" + std::string(501, 'a') + ",regex\n" +
           std::string(200, 'b') + ",term\n",
       1, 0, {{2, "term_too_long"}, {3, "pattern_too_long"}}},
      // Two bytes a character: the limits count characters.
      {"lengths in characters, not bytes",
       "term,rule_type\n" + Repeat("ä", 200) + ",term\n" + Repeat("ö", 201) + ",term\n" + Repeat("ä", 260) +
           ",regex\n" + Repeat("ö", 501) + ",regex\n",
       2, 0, {{3, "term_too_long"}, {5, "pattern_too_long"}}},
      {"semicolons after a leading blank line",
       "\r\nterm;kind;pii_type\nAcme AG;always_flag;ORGANIZATION\nx;never_flag;\n", 1, 0,
       {{4, "term_too_short"}}},
      {"commas after leading blank lines", "\n \nterm,kind\nAcme AG;Co,never_flag\n", 1, 0, {}},
      {"semicolons and a quoted line break", "term;kind\n\"Zeile 1\nZeile 2\";always_flag\nAcme AG;x\n", 0,
       0, {{2, "pii_type_required"}, {3, "bad_kind"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = Rules(*db_).size();
    const RuleImportResult result = Import(*db_, c.csv);
    Errors errors;
    for (const auto& e : result.errors) errors.emplace_back(e.row, e.reason_key);
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(result.imported, c.imported);
    EXPECT_EQ(result.skipped, c.skipped);
    // Only imported rows add to the list; skipped and failed rows add nothing.
    EXPECT_EQ(Rules(*db_).size(), before + static_cast<size_t>(c.imported));
    // Leave the list as the next case expects it.
    db_->With([&](Connection& conn) {
      for (const Rule& r : ListRules(conn)) {
        // Resets the list to the one fixed rule so the next case starts from the same state.
        if (r.term != "Kanzlei Weber") DeleteRule(conn, r.id);
      }
    });
  }
}

TEST_F(RulesCsvTest, StopsAtTheRowLimitAndTheRuleLimit) {
  std::string csv = "term\n";
  // 1001 data rows, one more than kRuleImportMaxRows.
  for (int i = 0; i < 1001; ++i) csv += "Begriff " + std::to_string(i) + "\n";
  const RuleImportResult result = Import(*db_, csv);
  EXPECT_EQ(result.imported, kRuleLimit);
  ASSERT_EQ(result.errors.size(), 501u);
  // Row 1 is the header, so the kept rules fill rows 2 to 1 + kRuleLimit, and the first refused
  // row is 2 + kRuleLimit.
  EXPECT_EQ(result.errors.front().row, 2 + kRuleLimit);
  EXPECT_EQ(result.errors.front().reason_key, "rule_limit");
  // The whole-file too_many_rows error, with row 0, comes after all the row errors.
  EXPECT_EQ(result.errors.back().row, 0);
  EXPECT_EQ(result.errors.back().reason_key, "too_many_rows");
  EXPECT_EQ(Rules(*db_).size(), static_cast<size_t>(kRuleLimit));
}

TEST_F(RulesCsvTest, AnswersTheWireRecord) {
  RuleImportResult result;
  result.imported = 2;
  result.skipped = 1;
  result.errors.push_back({3, "bad_kind"});
  // Fixes the JSON field names and nesting that RuleImportJson answers with.
  EXPECT_EQ(RuleImportJson(result),
            Json::parse(R"({"imported":2,"skipped":1,"errors":[{"row":3,"reason_key":"bad_kind"}]})"));
}

}  // namespace
}  // namespace devbackend
