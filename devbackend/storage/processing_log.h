// The processing log: an append-only record of the operations the backend
// performs, with counts and ids, never document content.
//
// Entries are chained with a MAC under a key derived from the database key
// (storage/log_chain.h), and the newest entry is proven by an entry in the
// system credential store (storage/log_proof.h): whoever can edit every file
// of the data directory, but not the credential store, can neither change,
// add nor remove an entry, cut the log back or empty it without the
// verification saying so (storage/log_audit.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "storage/database.h"
#include "storage/log_proof.h"

namespace devbackend {

struct LogEntry {
  int64_t seq = 0;
  std::string operation;
  std::string created_at;
  std::optional<std::string> project_id;
  std::optional<std::string> document_id;
  Json details = Json::object();  // flat: texts, numbers and flags
  std::string entry_hash;         // its chain value: 32 bytes, none when no key vouched for it
};

// What an entry is about.
struct LogSubject {
  std::optional<std::string> project_id{};
  std::optional<std::string> document_id{};
};

// Runs `f` inside one transaction of `db` (Database::Transaction), for work
// that records operations in the log or checks it. The log's proof is what
// this process knows of it (storage/log_proof.h): the credential store is
// asked only where this process has not read the proof yet, and then before
// the database lock is taken, so that a store that does not answer holds up
// this caller alone, until the store's deadline, and what must be recorded
// is then refused (503). Reads of the data never wait for the store.
template <typename F>
auto LoggedTransaction(Database& db, F&& f) {
  // What the store answered is kept for the transaction to see.
  static_cast<void>(db.log_proofs().Know());
  return db.Transaction([&](Connection& c) {
    const ProofReadBeforeLock read(c);
    return f(c);
  });
}

// Appends an entry and, once the write is committed, proves it in the
// credential store. Call it inside the LoggedTransaction of the operation it
// records, so both are kept or neither. Only someone who holds the key and
// can read the proof vouches for an entry: while no key opens the data
// (423 KEY_RECOVERY_REQUIRED) or the key or the proof cannot be read (503
// CREDENTIAL_STORE_UNAVAILABLE) nothing is appended and the operation is
// refused. A log that fails its check still records the operation, without
// chain value and without moving the proof, so the verification keeps saying
// what it found.
ErrorOr<LogEntry> AppendLogEntry(Connection& c, std::string_view operation, const LogSubject& subject,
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
  // For "head_unverifiable": "key_unavailable" (no key opens the stored
  // data) or "credential_store_unavailable".
  std::optional<std::string> reason = std::nullopt;
};

// Checks the chain from the first entry, then the proof of the newest one
// (verdicts in storage/log_audit.h); a log that holds is settled on the way
// and its proof brought up to date after the commit.
ChainVerification VerifyLog(Connection& c);

// Removes every entry (deletion of all data); the proof stays until the
// next log's first entry replaces it (storage/log_key_change.h).
void ClearLog(Connection& c);

// The wire records ProcessingLogEntry, with the names of the project and the
// document as they are now (a deleted item appears by its id only); members
// without a value, empty details included, are left out.
Json LogEntriesJson(Connection& c, const std::vector<LogEntry>& entries);
Json ChainVerificationJson(const ChainVerification& v);

// Test hooks: what someone with write access to the database file could do.
// Changes the details of one entry, leaving its chain values; false when no
// entry has that seq.
bool TEST_AlterLogEntry(Connection& c, int64_t seq);
// Removes the newest `count` entries, leaving the proof; returns how many.
int64_t TEST_DropNewestLogEntries(Connection& c, int64_t count);

}  // namespace devbackend
