// The processing log as a file for the user's records: CSV for
// spreadsheets, PDF for reading and filing. Both hold what the viewer shows
// (no document content), plus each entry's hash, so a printed or saved copy
// can be compared with the log later.
#pragma once

#include <string>

#include "core/error_or.h"
#include "core/json.h"
#include "storage/processing_log.h"

namespace devbackend {

// `entries` are wire records (LogEntriesJson) in the order to list them, each
// with an added "entry_hash" in hexadecimal.
std::string ProcessingLogCsv(const Json& entries, bool german);

struct LogExportHeader {
  std::string exported_at;  // ISO time
  ChainVerification verification;
  LogFilter filter;
  std::optional<std::string> project_name;  // of filter.project_id, when it still exists
};

ErrorOr<std::string> ProcessingLogPdf(const Json& entries, const LogExportHeader& header,
                                      bool german);

}  // namespace devbackend
