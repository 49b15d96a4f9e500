/*
 * Serves the processing log as a filtered, paged listing, a chain verification and a CSV or PDF
 * export. ParseFilter turns the optional project_id, operation, date_from and date_to query values
 * into a LogFilter, counting empty values as absent, and WholeNumber checks limit and offset.
 * Verification and export run through LoggedTransaction. The export builds its file first and then
 * appends its own log_exported entry inside that same transaction.
 */
#include <algorithm>
#include <cctype>
#include <cstdint>

#include "core/ids.h"
#include "exports/processing_log_export.h"
#include "exports/report_text.h"
#include "routes/routes.h"
#include "storage/processing_log.h"
#include "storage/projects.h"

namespace devbackend {
namespace {

constexpr int64_t kDefaultPage = 50;
constexpr int64_t kMaxPage = 500;

// "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS", read as UTC; the day alone means
// its first moment.
ErrorOr<std::optional<std::string>> LogDate(const ApiRequest& req, const char* name) {
  const auto value = req.query(name);
  // A missing or empty value means no bound on that side.
  if (!value || value->empty()) return std::optional<std::string>();
  const std::string& v = *value;
  const auto digits = [&](size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(v[i]))) return false;
    }
    return true;
  };
  const bool day =
      v.size() >= 10 && digits(0, 4) && v[4] == '-' && digits(5, 2) && v[7] == '-' && digits(8, 2);
  // A ten-character YYYY-MM-DD value gains "T00:00:00". A nineteen-character stamp is kept
  // unchanged, and anything else, including a trailing zone suffix, is refused.
  if (day && v.size() == 10) return std::optional<std::string>(v + "T00:00:00");
  if (day && v.size() == 19 && v[10] == 'T' && digits(11, 2) && v[13] == ':' && digits(14, 2) &&
      v[16] == ':' && digits(17, 2)) {
    return std::optional<std::string>(v);
  }
  return Invalid(std::string(name) + " must be YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS");
}

ErrorOr<LogFilter> ParseFilter(const ApiRequest& req) {
  LogFilter f;
  const auto text = [&](const char* name) -> std::optional<std::string> {
    auto v = req.query(name);
    if (!v || v->empty()) return std::nullopt;
    return v;
  };
  f.project_id = text("project_id");
  f.operation = text("operation");
  f.date_from = TRY(LogDate(req, "date_from"));
  f.date_to = TRY(LogDate(req, "date_to"));
  return f;
}

ErrorOr<int64_t> WholeNumber(const ApiRequest& req, const char* name, int64_t fallback, int64_t min,
                             int64_t max) {
  const auto v = req.query(name);
  if (!v) return fallback;
  int64_t out = 0;
  try {
    size_t used = 0;
    // stoll skips leading whitespace, so " 12" passes. "12abc" stops after 2 of 5 characters, and
    // an empty value or an overflow throws; all of these become the whole-number error.
    out = std::stoll(*v, &used);
    if (used != v->size()) throw std::invalid_argument(name);
  } catch (const std::exception&) {
    return Invalid(std::string(name) + " must be a whole number");
  }
  if (out < min || out > max) {
    return Invalid(std::string(name) + " must be " + std::to_string(min) + " to " +
                   std::to_string(max));
  }
  return out;
}

}  // namespace

void RegisterProcessingLogRoutes(Router& r, Services& s) {
  r.Get("/api/processing-log", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const LogFilter filter = TRY(ParseFilter(req));
    const int64_t limit = TRY(WholeNumber(req, "limit", kDefaultPage, 1, kMaxPage));
    // limit must be 1 to 500 and defaults to 50; offset defaults to 0 and has no upper bound
    // beyond int64.
    const int64_t offset = TRY(WholeNumber(req, "offset", 0, 0, INT64_MAX));
    return s.db->With([&](Connection& c) -> ErrorOr<Json> {
      // total counts every matching entry, regardless of limit and offset.
      return Json{{"entries", LogEntriesJson(c, ListLogEntries(c, filter, limit, offset))},
                  {"total", CountLogEntries(c, filter)}};
    });
  });

  r.Get("/api/processing-log/verify", [&s](const ApiRequest&) -> ErrorOr<Json> {
    return LoggedTransaction(*s.db, [](Connection& c) { return ChainVerificationJson(VerifyLog(c)); });
  });

  // The matching entries, oldest first, as CSV or PDF. The export records
  // itself afterwards, so the file never lists its own entry.
  r.Raw("GET", "/api/processing-log/export", [&s](const ApiRequest& req, httplib::Response& res) {
    const std::string format = req.query("format").value_or("");
    const bool german = IsGerman(req.query("lang"));
    // The filter is checked before the format, so a bad date is reported even when the format is
    // also wrong.
    auto filter = ParseFilter(req);
    if (!filter.ok()) {
      WriteError(res, filter.error());
      return;
    }
    if (format != "csv" && format != "pdf") {
      WriteError(res, Invalid("format must be csv or pdf"));
      return;
    }
    auto file = LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<std::string> {
      // A limit of -1 with offset 0 is passed to take all matches, and the reversal puts them
      // oldest first.
      std::vector<LogEntry> entries = ListLogEntries(c, filter.value(), -1, 0);
      std::reverse(entries.begin(), entries.end());
      Json listed = LogEntriesJson(c, entries);
      for (size_t i = 0; i < entries.size(); ++i) {
        // Each exported row gets its entry hash as hex text. The row is set by index because
        // listed and entries share one order.
        listed[i]["entry_hash"] = HexText(entries[i].entry_hash);
      }
      std::string bytes;
      if (format == "csv") {
        // A byte-order mark makes spreadsheet programs read the file as UTF-8.
        bytes = "\xEF\xBB\xBF" + ProcessingLogCsv(listed, german);
      } else {
        LogExportHeader header{NowIso(), VerifyLog(c), filter.value(), std::nullopt};
        // The PDF header names the project only when the filter holds a project id that still
        // resolves; otherwise project_name stays empty.
        if (filter.value().project_id) {
          if (auto p = FindProject(c, *filter.value().project_id)) header.project_name = p->name;
        }
        bytes = TRY(ProcessingLogPdf(listed, header, german));
      }
      TRY(AppendLogEntry(c, "log_exported", {.project_id = filter.value().project_id},
                         {{"format", format}, {"entries", static_cast<int64_t>(entries.size())}}));
      return bytes;
    });
    if (!file.ok()) {
      WriteError(res, file.error());
      return;
    }
    // The file name carries the first ten characters of the current ISO time, which is its day
    // part.
    const std::string name = "processing-log_" + NowIso().substr(0, 10) + "." + format;
    res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
    res.set_content(file.value(), format == "csv" ? "text/csv; charset=utf-8" : "application/pdf");
  });
}

}  // namespace devbackend
