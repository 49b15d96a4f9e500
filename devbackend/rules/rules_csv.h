// The rule list as a CSV file, and the import of such a file.
//
// Layout: a header row naming the columns, then one rule per row. Only the
// "term" column is required; the others take the create form's defaults
// when absent or empty:
//
//   term, kind (never_flag | always_flag), pii_type, label,
//   rule_type (term | regex), case_sensitive, whole_word, enabled
//
// True/false cells read true, false, yes, no, ja, nein, 1 or 0. The German
// export separates fields with ";" (what spreadsheets in German locales
// expect); the import takes either. Column names stay the same in both
// languages, so a file imports whatever language it was exported in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "storage/database.h"
#include "storage/rules.h"

namespace devbackend {

inline constexpr size_t kRuleImportMaxBytes = 1024 * 1024;
inline constexpr int64_t kRuleImportMaxRows = 1000;

// The rules in list order, without a byte-order mark.
std::string RulesCsv(const std::vector<Rule>& rules, bool german);

struct RuleImportError {
  // The file's row (the header is row 1); 0 for a problem of the whole file.
  int64_t row = 0;
  std::string reason_key;
};

struct RuleImportResult {
  int64_t imported = 0;
  // Rows whose rule was already kept (or came earlier in the same file).
  int64_t skipped = 0;
  std::vector<RuleImportError> errors;
};

// Adds the rules of a CSV file, row by row: a row with a problem is
// reported and passed over, the others are kept. The caller runs it in a
// transaction and checks the size limit first.
RuleImportResult ImportRulesCsv(Connection& c, std::string_view bytes);

Json RuleImportJson(const RuleImportResult& result);

}  // namespace devbackend
