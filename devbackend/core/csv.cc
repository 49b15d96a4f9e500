/*
 * Writes and reads CSV so that a value survives a spreadsheet round trip. CsvRecord joins CsvField
 * results, and CsvField quotes every value, doubles inner quotes and adds an apostrophe where
 * NeedsGuard asks for one. ParseCsv picks the delimiter from the header with DetectDelimiter and
 * then splits the text in one pass. Its fields keep that apostrophe until UnguardCsvValue takes it
 * off.
 */
#include "core/csv.h"

namespace devbackend {
namespace {

constexpr std::string_view kFormulaStarts = "=+-@\t\r";

bool StartsLikeFormula(std::string_view v) {
  return !v.empty() && kFormulaStarts.find(v.front()) != std::string_view::npos;
}

// A value that already begins with the apostrophe mark in front of a formula
// start (or of another apostrophe) needs a mark of its own, or reading
// would take off an apostrophe that belongs to the value.
bool NeedsGuard(std::string_view v) {
  if (StartsLikeFormula(v)) return true;
  // Example: "'=x" is guarded and written as "''=x", while "'quoted'" has a letter after its
  // apostrophe and is written unchanged.
  return v.size() >= 2 && v[0] == '\'' && (v[1] == '\'' || StartsLikeFormula(v.substr(1)));
}

// Guessed from the header: blank lines before it tell nothing.
char DetectDelimiter(std::string_view text) {
  bool quoted = false;
  bool blank = true;
  bool comma = false;
  bool semicolon = false;
  for (char ch : text) {
    if (ch == '"') quoted = !quoted;
    if (!quoted && ch == '\n') {
      // The first line end outside quotes after a non-blank line ends the scan; line ends of blank
      // lines before it are skipped.
      if (!blank) break;
      continue;
    }
    blank = blank && (ch == ' ' || ch == '\t' || ch == '\r');
    if (quoted) continue;
    comma = comma || ch == ',';
    semicolon = semicolon || ch == ';';
  }
  // Only a semicolon with no comma outside quotes gives ';'. For example, "term;kind" gives ';',
  // while empty text gives ','.
  return semicolon && !comma ? ';' : ',';
}

}  // namespace

char CsvDelimiter(bool german) { return german ? ';' : ','; }

std::string CsvField(std::string_view value) {
  std::string out = "\"";
  if (NeedsGuard(value)) out += '\'';
  for (char ch : value) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

std::string CsvRecord(const std::vector<std::string>& values, char delimiter) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += delimiter;
    out += CsvField(values[i]);
  }
  return out + "\r\n";
}

std::string UnguardCsvValue(std::string_view field) {
  // The apostrophe is taken off only when the rest would itself need the mark, so "'''" gives "''"
  // and "'quoted'" stays.
  if (field.size() >= 2 && field[0] == '\'' && NeedsGuard(field.substr(1))) {
    return std::string(field.substr(1));
  }
  return std::string(field);
}

std::vector<std::vector<std::string>> ParseCsv(std::string_view text) {
  const char delimiter = DetectDelimiter(text);
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  bool field_started = false;
  auto end_field = [&] {
    record.push_back(std::move(field));
    // A moved-from string has an unspecified value, so it is cleared before the next field is
    // built.
    field.clear();
    field_started = false;
  };
  auto end_record = [&] {
    end_field();
    records.push_back(std::move(record));
    record.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (quoted) {
      if (ch != '"') {
        field += ch;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    // Only a quote at the start of a field opens quoting. A later quote, or text after a closing
    // quote, is kept as is, so "a"b reads as ab.
    if (ch == '"' && !field_started) {
      quoted = true;
      field_started = true;
    } else if (ch == delimiter) {
      end_field();
    } else if (ch == '\n') {
      end_record();
    } else if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // The LF ends the record.
    } else {
      field += ch;
      field_started = true;
    }
  }
  // A final line break leaves nothing pending, so "a\n" gives one record, while "a," still yields
  // its empty last field.
  if (field_started || !record.empty()) end_record();
  return records;
}

}  // namespace devbackend
