// CSV as spreadsheet programs read and write it: fields in double quotes
// with doubled inner quotes, CRLF between records.
//
// Exports are opened in spreadsheets, where a field that begins like a
// formula (=, +, -, @, tab, CR) would be evaluated. Such a field is written
// with a leading apostrophe, the spreadsheets' own "this is text" mark, and
// reading takes that mark off again, so a value survives export and import
// unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace devbackend {

// The delimiter of a CSV export in German or in English: spreadsheets in
// German-speaking locales read "," as the decimal mark and split fields at
// ";", so a German file written with "," opens in one column.
char CsvDelimiter(bool german);

// One field, quoted, with the formula guard applied.
std::string CsvField(std::string_view value);

// One record of fields joined by `delimiter`, ending in CRLF.
std::string CsvRecord(const std::vector<std::string>& values, char delimiter = ',');

// The value of a read field: the formula guard that CsvField adds is taken
// off; every other value is kept as it is.
std::string UnguardCsvValue(std::string_view field);

// The records of a CSV text. Fields may be quoted (a quoted field may hold
// delimiters, quotes as "" and line breaks); records end in LF or CRLF; a
// final line break adds no empty record. The delimiter is "," unless the
// header (the first line that is not blank) holds ";" and no "," outside
// quotes, as spreadsheets in German-speaking locales write it.
std::vector<std::vector<std::string>> ParseCsv(std::string_view text);

}  // namespace devbackend
