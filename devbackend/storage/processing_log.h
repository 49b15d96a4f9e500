// The processing log: an append-only record of the operations the backend
// performs, with counts and ids, never document content.
//
// Each entry is chained to the one before it: its hash is SHA-256 over the
// previous entry's hash and the entry itself, so changing or removing an
// entry breaks every hash after it. The head (the newest seq and hash) is
// signed with a MAC under the database key, so cutting entries off the end
// or rewriting the whole chain shows as a head that no longer matches; a
// head signed under another key than the one held cannot be checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "storage/database.h"

namespace devbackend {

struct LogEntry {
  int64_t seq = 0;
  std::string operation;
  std::string created_at;
  std::optional<std::string> project_id;
  std::optional<std::string> document_id;
  Json details = Json::object();  // flat: texts, numbers and flags
  std::string entry_hash;         // 32 bytes
};

// What an entry is about.
struct LogSubject {
  std::optional<std::string> project_id{};
  std::optional<std::string> document_id{};
};

// Appends an entry after the signed head and signs the new head with the
// held key (no signature when no key is held). Call it inside the
// transaction of the operation it records, so both are kept or neither.
LogEntry AppendLogEntry(Connection& c, std::string_view operation, const LogSubject& subject,
                        Json details = Json::object());

// Filters of the log; an absent member matches every entry. The dates are
// "YYYY-MM-DDTHH:MM:SS" in UTC; `date_to` is exclusive.
struct LogFilter {
  std::optional<std::string> project_id;
  std::optional<std::string> operation;
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
};

// Matching entries, newest first; `limit` < 0 means all.
std::vector<LogEntry> ListLogEntries(Connection& c, const LogFilter& filter, int64_t limit,
                                     int64_t offset);
int64_t CountLogEntries(Connection& c, const LogFilter& filter);
// The newest entry of an operation about a project.
std::optional<LogEntry> LatestLogEntry(Connection& c, std::string_view operation,
                                       const std::string& project_id);

struct ChainVerification {
  // "ok", "broken", "head_mismatch" or "head_unverifiable"
  std::string status;
  std::optional<int64_t> first_broken_seq;  // for "broken"
};

// Walks the chain from the first entry, then checks the head: a broken
// chain is reported before anything about the head.
ChainVerification VerifyLog(Connection& c);

// Removes every entry and the head (deletion of all data).
void ClearLog(Connection& c);

// The wire records ProcessingLogEntry, with the names of the project and the
// document as they are now (a deleted item appears by its id only); members
// without a value, empty details included, are left out.
Json LogEntriesJson(Connection& c, const std::vector<LogEntry>& entries);
Json ChainVerificationJson(const ChainVerification& v);

// Test hooks: what someone with write access to the database file could do.
// Changes the details of one entry, leaving its hashes; false when no entry
// has that seq.
bool TEST_AlterLogEntry(Connection& c, int64_t seq);
// Removes the newest `count` entries, leaving the head; returns how many.
int64_t TEST_DropNewestLogEntries(Connection& c, int64_t count);

}  // namespace devbackend
