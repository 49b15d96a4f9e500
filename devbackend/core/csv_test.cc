/*
 * Checks CSV writing and reading. Every value must come back unchanged through CsvField, ParseCsv
 * and UnguardCsvValue, and ParseCsv must split sample texts into the expected records.
 */
#include "core/csv.h"

#include <gtest/gtest.h>

namespace devbackend {
namespace {

TEST(CsvTest, FormulaGuardIsTakenOffAgainOnRead) {
  struct Case {
    std::string value;
    std::string field;
  };
  const Case cases[] = {
      {"Kanzlei Weber", "\"Kanzlei Weber\""},
      {"=SUM(A1)", "\"'=SUM(A1)\""},
      {"+49 30 1234", "\"'+49 30 1234\""},
      {"-AZ", "\"'-AZ\""},
      {"@home", "\"'@home\""},
      {"'=x", "\"''=x\""},   // an apostrophe of the value itself, before a formula start
      {"''", "\"'''\""},
      {"'quoted'", "\"'quoted'\""},  // an ordinary apostrophe needs no mark
      {"'", "\"'\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"", "\"\""},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE tags each failure with the value under test.
    SCOPED_TRACE(c.value);
    EXPECT_EQ(CsvField(c.value), c.field);
    // CRLF is appended as CsvRecord would write it, and ParseCsv must not turn it into a second
    // record.
    const auto records = ParseCsv(c.field + "\r\n");
    // ASSERT rather than EXPECT, since the next line indexes the first field of the first record.
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].size(), 1u);
    EXPECT_EQ(UnguardCsvValue(records[0][0]), c.value);
  }
}

TEST(CsvTest, ReadsRecords) {
  using Records = std::vector<std::vector<std::string>>;
  struct Case {
    const char* name;
    std::string text;
    Records records;
  };
  // Blank lines before the header still become records, each holding its white space as one field,
  // though they play no part in choosing the delimiter.
  const Case cases[] = {
      {"LF and CRLF, no final break", "a,b\r\nc,d\ne,f", {{"a", "b"}, {"c", "d"}, {"e", "f"}}},
      {"a final break adds no record", "a\n", {{"a"}}},
      {"empty text", "", {}},
      {"blank line is one empty field", "a\n\nb\n", {{"a"}, {""}, {"b"}}},
      {"quoted delimiter, quote and line break", "\"x,y\",\"say \"\"hi\"\"\",\"1\n2\"\n",
       {{"x,y", "say \"hi\"", "1\n2"}}},
      {"empty fields", ",,\n", {{"", "", ""}}},
      {"semicolons when the first line has no comma", "term;kind\n\"a,b\";never_flag\n",
       {{"term", "kind"}, {"a,b", "never_flag"}}},
      {"commas win when both appear", "term,note\na;b,c\n", {{"term", "note"}, {"a;b", "c"}}},
      {"semicolons after blank lines", "\r\n \t\nterm;kind\na,b;c\n",
       {{""}, {" \t"}, {"term", "kind"}, {"a,b", "c"}}},
      {"commas after a blank line", "\nterm,kind\na;b,c\n", {{""}, {"term", "kind"}, {"a;b", "c"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseCsv(c.text), c.records);
  }
}

TEST(CsvTest, WritesRecordsWithTheDelimiterAndCrLf) {
  EXPECT_EQ(CsvRecord({"a", "=b"}), "\"a\",\"'=b\"\r\n");
  // The delimiter changes only the separator; the fields stay quoted.
  EXPECT_EQ(CsvRecord({"a", "b"}, ';'), "\"a\";\"b\"\r\n");
}

}  // namespace
}  // namespace devbackend
