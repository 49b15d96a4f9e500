/*
 * Writes the rule list as CSV and reads a CSV back into new rules. The export writes one header
 * row from kColumns, then one record per rule. The import finds the header by name, turns each
 * data row into a RuleDraft, runs CheckRuleDraft and FindClash, and inserts what passes. Problems
 * are collected per row with a reason key instead of stopping the import; only file-level faults
 * (encoding, empty, header, row limit) use row 0.
 */
#include "rules/rules_csv.h"

#include <algorithm>
#include <map>
#include <optional>
#include <variant>

#include "core/csv.h"
#include "core/text.h"
#include "rules/rule_check.h"

namespace devbackend {
namespace {

// The export writes columns in this order. The import finds columns by header name, so their order
// in an uploaded file does not matter.
const std::vector<std::string> kColumns = {"term",      "kind",           "pii_type",
                                           "label",     "rule_type",      "case_sensitive",
                                           "whole_word", "enabled"};

// Works byte by byte; the unsigned char cast keeps bytes above 127 valid arguments for tolower.
std::string AsciiLower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return s;
}

std::string AsciiUpper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  return s;
}

const char* BoolText(bool b) { return b ? "true" : "false"; }

// An empty cell keeps the fallback; an unknown word is no value.
std::optional<bool> ReadBool(const std::string& cell, bool fallback) {
  const std::string word = AsciiLower(Trim(cell));
  if (word.empty()) return fallback;
  // English and German yes/no words and 1/0 are accepted, compared after trimming and lowercasing,
  // so " YES " reads as true.
  if (word == "true" || word == "yes" || word == "ja" || word == "1") return true;
  if (word == "false" || word == "no" || word == "nein" || word == "0") return false;
  return std::nullopt;
}

bool IsBlank(const std::vector<std::string>& record) {
  return std::all_of(record.begin(), record.end(),
                     [](const std::string& field) { return Trim(field).empty(); });
}

// The cells of one data row by column name.
class RowReader {
 public:
  RowReader(const std::map<std::string, size_t>& columns, const std::vector<std::string>& record)
      : columns_(columns), record_(record) {}

  // An unknown column, or a row shorter than the header, reads as an empty cell, which later takes
  // the field's default.
  std::string operator[](const std::string& column) const {
    const auto it = columns_.find(column);
    if (it == columns_.end() || it->second >= record_.size()) return "";
    return UnguardCsvValue(record_[it->second]);
  }

 private:
  const std::map<std::string, size_t>& columns_;
  const std::vector<std::string>& record_;
};

// The draft of one row, or the reason key of a cell that cannot be read.
std::variant<RuleDraft, std::string> ReadDraft(const RowReader& cells) {
  RuleDraft draft;
  draft.term = cells["term"];
  // Unlike the create route, a missing kind defaults to never_flag here.
  draft.kind = AsciiLower(Trim(cells["kind"]));
  if (draft.kind.empty()) draft.kind = "never_flag";
  draft.rule_type = AsciiLower(Trim(cells["rule_type"]));
  if (draft.rule_type.empty()) draft.rule_type = "term";
  // The PII type is uppercased, so "person" becomes "PERSON" before IsPiiType checks it.
  if (std::string type = AsciiUpper(Trim(cells["pii_type"])); !type.empty()) draft.pii_type = type;
  // The label is kept as typed; CheckRuleDraft trims and canonicalises it.
  if (std::string label = cells["label"]; !Trim(label).empty()) draft.label = label;
  const auto case_sensitive = ReadBool(cells["case_sensitive"], false);
  const auto whole_word = ReadBool(cells["whole_word"], true);
  const auto enabled = ReadBool(cells["enabled"], true);
  // Any unreadable boolean cell rejects the whole row with the single reason "bad_bool".
  if (!case_sensitive || !whole_word || !enabled) return std::string("bad_bool");
  draft.case_sensitive = *case_sensitive;
  draft.whole_word = *whole_word;
  draft.enabled = *enabled;
  return draft;
}

}  // namespace

std::string RulesCsv(const std::vector<Rule>& rules, bool german) {
  const char delimiter = CsvDelimiter(german);
  std::string csv = CsvRecord(kColumns, delimiter);
  for (const Rule& r : rules) {
    csv += CsvRecord({r.term, r.kind, r.pii_type.value_or(""), r.label.value_or(""), r.rule_type,
                      BoolText(r.case_sensitive), BoolText(r.whole_word), BoolText(r.enabled)},
                     delimiter);
  }
  return csv;
}

RuleImportResult ImportRulesCsv(Connection& c, std::string_view bytes) {
  RuleImportResult result;
  auto fail = [&](int64_t row, std::string reason_key) {
    result.errors.push_back({row, std::move(reason_key)});
  };
  std::string_view text = bytes;
  // Drops the three bytes the export writes before the header, so the first header cell reads as
  // "term".
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!IsValidUtf8(text)) {
    fail(0, "not_utf8");
    return result;
  }
  const auto records = ParseCsv(text);
  // Leading blank records are skipped; the first non-blank one is the header.
  size_t header = 0;
  while (header < records.size() && IsBlank(records[header])) ++header;
  if (header == records.size()) {
    fail(0, "empty_file");
    return result;
  }
  std::map<std::string, size_t> columns;
  for (size_t i = 0; i < records[header].size(); ++i) {
    // emplace keeps the first column of a repeated header name, so a later duplicate column is
    // ignored.
    columns.emplace(AsciiLower(Trim(records[header][i])), i);
  }
  if (!columns.count("term")) {
    fail(0, "missing_header");
    return result;
  }

  // Newly inserted rules are added to this list, so a repeated row later in the same file counts
  // as skipped, and the limit sees rules from this import.
  std::vector<Rule> kept = ListRules(c);
  int64_t rows_read = 0;
  for (size_t i = header + 1; i < records.size(); ++i) {
    // Row numbers are 1-based record indexes, counting the header and blank records. With the
    // header at index 0, the first data row is row 2.
    const int64_t row = static_cast<int64_t>(i) + 1;
    if (IsBlank(records[i])) continue;
    // The row count includes rows that later fail, and blank rows are not counted. On overflow the
    // rows already inserted remain, and the rest are reported once as row 0.
    if (++rows_read > kRuleImportMaxRows) {
      fail(0, "too_many_rows");
      break;
    }
    auto draft = ReadDraft(RowReader(columns, records[i]));
    if (auto* reason = std::get_if<std::string>(&draft)) {
      fail(row, *reason);
      continue;
    }
    auto checked = CheckRuleDraft(std::get<RuleDraft>(draft));
    if (auto* problem = std::get_if<RuleProblem>(&checked)) {
      fail(row, problem->reason_key);
      continue;
    }
    const Rule& rule = std::get<Rule>(checked);
    switch (FindClash(kept, rule)) {
      // An exact duplicate is counted as skipped, not as an error.
      case RuleClash::kSameRule:
        ++result.skipped;
        continue;
      case RuleClash::kOppositeKind:
        fail(row, "kind_conflict");
        continue;
      case RuleClash::kNone:
        break;
    }
    // The limit applies to stored plus imported rules. Later rows that are duplicates or conflicts
    // are still reported as such before this check.
    if (static_cast<int64_t>(kept.size()) >= kRuleLimit) {
      fail(row, "rule_limit");
      continue;
    }
    kept.push_back(InsertRule(c, rule));
    ++result.imported;
  }
  return result;
}

// Each error becomes an object with its row and reason key, in the order the rows were read.
Json RuleImportJson(const RuleImportResult& result) {
  Json errors = Json::array();
  for (const RuleImportError& e : result.errors) {
    errors.push_back(Json{{"row", e.row}, {"reason_key", e.reason_key}});
  }
  return Json{{"imported", result.imported}, {"skipped", result.skipped}, {"errors", errors}};
}

}  // namespace devbackend
