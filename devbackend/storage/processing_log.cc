/*
 * Records, lists, counts and checks the processing log kept in the processing_log table. Appends
 * read the chain head first and stop on its error, listing and counting share one filter clause
 * bound by FilterValues, and verification defers to AuditLog, proving the head after the commit
 * when the stored proof lags. Wire output adds project and document names, looked up once per id.
 */
#include "storage/processing_log.h"

#include <map>

#include "core/ids.h"
#include "storage/log_audit.h"
#include "storage/log_chain.h"
#include "storage/log_legacy_upgrade.h"
#include "storage/log_proof.h"

namespace devbackend {
namespace {

// One bound value per filter member, each used by its "IS NULL OR" clause.
constexpr const char* kFilterClause =
    " WHERE (?1 IS NULL OR project_id = ?1) AND (?2 IS NULL OR operation = ?2) "
    "AND (?3 IS NULL OR created_at >= ?3) AND (?4 IS NULL OR created_at < ?4)";

// Order matters: the values bind ?1 to ?4 of kFilterClause, so a filter with only `operation` set
// binds NULL to ?1, ?3 and ?4 and those clauses pass.
SqlValues FilterValues(const LogFilter& f) {
  return {OptionalText(f.project_id), OptionalText(f.operation), OptionalText(f.date_from),
          OptionalText(f.date_to)};
}

}  // namespace

ErrorOr<LogEntry> AppendLogEntry(Connection& c, std::string_view operation, const LogSubject& subject,
                                 Json details) {
  // An error reading the head returns before any row is written, so the operation's transaction
  // can refuse the operation.
  const std::optional<LogHead> head = TRY(HeadForAppend(c));
  return AppendLogEntryAfter(c, head, operation, subject, std::move(details));
}

std::vector<LogEntry> ListLogEntries(Connection& c, const LogFilter& filter, int64_t limit,
                                     int64_t offset) {
  // Limit and offset follow the four filter values as ?5 and ?6; a limit of -1 in SQLite's LIMIT
  // returns every row.
  SqlValues binds = FilterValues(filter);
  binds.push_back(limit);
  binds.push_back(offset);
  std::vector<LogEntry> out;
  c.Query(std::string("SELECT ") + kLogColumns + " FROM processing_log" + kFilterClause +
              " ORDER BY seq DESC LIMIT ?5 OFFSET ?6",
          binds, [&](const Row& r) { out.push_back(ReadLogRow(r).entry); });
  return out;
}

int64_t CountLogEntries(Connection& c, const LogFilter& filter) {
  // COUNT(*) always yields one row; the fallback of 0 covers a query that returns no value.
  return c
      .QueryInt(std::string("SELECT COUNT(*) FROM processing_log") + kFilterClause,
                FilterValues(filter))
      .value_or(0);
}

std::optional<LogEntry> LatestLogEntry(Connection& c, std::string_view operation,
                                       const std::string& project_id) {
  std::optional<LogEntry> out;
  c.Query(std::string("SELECT ") + kLogColumns +
              " FROM processing_log WHERE operation = ? AND project_id = ? "
              "ORDER BY seq DESC LIMIT 1",
          {std::string(operation), project_id}, [&](const Row& r) { out = ReadLogRow(r).entry; });
  return out;
}

ChainVerification VerifyLog(Connection& c) {
  const LogAudit audit = AuditLog(c);
  // Only a head that passed its audit and whose stored proof is behind is proven again; the write
  // happens after the commit.
  if (audit.head && audit.proof_behind) {
    ProveAfterCommit(c, {audit.head->seq, audit.head->value, audit.head->chain_key, audit.head->retired});
  }
  return audit.verdict;
}

void ClearLog(Connection& c) {
  c.Execute("DELETE FROM processing_log");
  // Emptying the table alone would leave an earlier version's head row behind.
  DropLegacyHead(c);
}

Json LogEntriesJson(Connection& c, const std::vector<LogEntry>& entries) {
  std::map<std::string, std::optional<std::string>> project_names;
  std::map<std::string, std::optional<std::string>> filenames;
  // Absent names are cached too, so 100 entries on one deleted project cost a single query.
  const auto name_of = [&](auto& cache, const char* sql, const std::string& id) {
    auto it = cache.find(id);
    if (it == cache.end()) {
      std::optional<std::string> found;
      c.Query(sql, {id}, [&](const Row& r) { found = r.optional_text(0); });
      it = cache.emplace(id, found).first;
    }
    return it->second;
  };
  Json list = Json::array();
  for (const LogEntry& e : entries) {
    Json j{{"seq", e.seq}, {"operation", e.operation}, {"created_at", e.created_at}};
    // Empty details are omitted, as the header describes for the wire record.
    if (!e.details.empty()) j["details"] = e.details;
    if (e.project_id) {
      j["project_id"] = *e.project_id;
      if (auto name =
              name_of(project_names, "SELECT name FROM projects WHERE id = ?", *e.project_id)) {
        j["project_name"] = *name;
      }
    }
    if (e.document_id) {
      j["document_id"] = *e.document_id;
      if (auto name =
              name_of(filenames, "SELECT filename FROM documents WHERE id = ?", *e.document_id)) {
        j["document_filename"] = *name;
      }
    }
    list.push_back(std::move(j));
  }
  return list;
}

Json ChainVerificationJson(const ChainVerification& v) {
  Json j{{"status", v.status}};
  if (v.first_broken_seq) j["first_broken_seq"] = *v.first_broken_seq;
  if (v.reason) j["reason"] = *v.reason;
  return j;
}

bool TEST_AlterLogEntry(Connection& c, int64_t seq) {
  std::optional<Json> details;
  c.Query("SELECT details FROM processing_log WHERE seq = ?", {seq},
          [&](const Row& r) { details = Json::parse(r.text(0), nullptr, false); });
  if (!details) return false;
  if (!details->is_object()) *details = Json::object();
  (*details)["altered"] = true;
  c.Execute("UPDATE processing_log SET details = ? WHERE seq = ?", {DumpJson(*details), seq});
  return true;
}

int64_t TEST_DropNewestLogEntries(Connection& c, int64_t count) {
  // The subquery picks the `count` highest seqs; for 8 entries and a count of 3, seqs 6 to 8 go.
  return c.Execute(
      "DELETE FROM processing_log WHERE seq IN "
      "(SELECT seq FROM processing_log ORDER BY seq DESC LIMIT ?)",
      {count});
}

}  // namespace devbackend
