// The stand-in's SQLite database: one file in the data directory, one
// connection shared by every request thread under one lock.
//
// The file alone holds every committed write (a rollback journal, removed at
// each commit, never a write-ahead log that keeps recent data beside it), so
// a copy of it is the whole store. What is deleted is overwritten
// (secure_delete) and temporary tables and indices stay in memory, so
// nothing deleted stays readable in the file or beside it.
//
// Every statement takes its values through bound parameters; no value is ever
// spliced into SQL text. A failing statement (disk full, corrupt file) throws
// DatabaseError, which the server answers with status 500: these are faults
// of the machine, not of the request.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/error_or.h"
#include "security/data_key.h"
#include "security/secret_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace devbackend {

class LogProofKeeper;

class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bytes bound as a BLOB (a std::string is bound as TEXT).
struct Blob {
  std::string bytes;
};

using SqlValue = std::variant<std::nullptr_t, int64_t, double, std::string, Blob>;
using SqlValues = std::vector<SqlValue>;

// An optional text as a bound value: NULL when absent.
SqlValue OptionalText(const std::optional<std::string>& v);

// One result row, valid inside the row callback only.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
  bool is_null(int col) const;
  // Whether the value is stored as TEXT (as opposed to a BLOB or a number).
  bool is_text(int col) const;
  std::string text(int col) const;
  std::string blob(int col) const;
  std::optional<std::string> optional_text(int col) const;
  int64_t integer(int col) const;
  double real(int col) const;

 private:
  sqlite3_stmt* stmt_;
};

// A connection; reached only through Database::With, which holds the lock.
// It also holds the database key, so that the key changes only under that
// lock, between requests, never while one of them reads or writes.
class Connection {
 public:
  Connection(sqlite3* db, std::optional<DataKey> key, LogProofKeeper* log_proofs)
      : db_(db), key_(std::move(key)), log_proofs_(log_proofs) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs a statement to completion; returns the number of changed rows.
  int64_t Execute(std::string_view sql, const SqlValues& binds = {});
  // Runs a query and calls `each` for every row.
  void Query(std::string_view sql, const SqlValues& binds,
             const std::function<void(const Row&)>& each);
  std::optional<int64_t> QueryInt(std::string_view sql, const SqlValues& binds = {});
  // Runs several statements without parameters (schema scripts).
  void ExecuteScript(const char* sql);

  // The key new values are sealed under, if one is held.
  const DataKey* key() const { return key_ ? &*key_ : nullptr; }
  // The key, or DatabaseError when none is held. Routes that read sealed
  // values are only reached while the held keys open the data.
  const DataKey& RequireKey() const;
  // The other keys the credential store keeps for this data: values sealed
  // under them open too (app/key_storage.h).
  const std::vector<DataKey>& kept_keys() const { return kept_keys_; }
  void set_key(std::optional<DataKey> key, std::vector<DataKey> kept = {}) {
    key_ = std::move(key);
    kept_keys_ = std::move(kept);
    key_opens_data_.reset();
  }
  // Whether the held keys open the stored data, once found
  // (storage/key_check.h); forgotten whenever other keys are held.
  std::optional<bool> key_opens_data() const { return key_opens_data_; }
  void set_key_opens_data(bool opens) { key_opens_data_ = opens; }
  // Whether no key is held because the credential store has not given it:
  // still being asked, locked, or out of reach (as opposed to a store that
  // answered without a key for this data).
  bool key_unreachable() const { return !key_ && key_unreachable_; }
  void set_key_unreachable(bool unreachable) { key_unreachable_ = unreachable; }
  // What this process knows of the processing log's proof in the credential
  // store (storage/log_proof.h).
  LogProofKeeper& log_proofs() const { return *log_proofs_; }
  // Whether the running transaction read the proof before it took the lock
  // (storage/processing_log.h, LoggedTransaction).
  bool log_proof_read() const { return log_proof_read_; }
  void set_log_proof_read(bool read) { log_proof_read_ = read; }

  // Runs `step` right after what the connection has written so far is
  // committed, still under the database lock: at the end of the enclosing
  // Database::Transaction (dropped when it rolls back), or at the end of
  // Database::With. For what this process keeps in memory that must follow
  // the data, never lead it.
  void OnCommit(std::function<void()> step) { on_commit_.push_back(std::move(step)); }
  // Runs `step` once that commit is done and the database lock released: for
  // work that must follow the data and may wait, such as storing a secret in
  // the credential store. Steps report their own failures; the write they
  // follow stands either way.
  void AfterCommit(std::function<void()> step) { after_commit_.push_back(std::move(step)); }
  // Runs the steps of OnCommit, and hands over those of AfterCommit.
  std::vector<std::function<void()>> Committed();
  // Drops the steps of both, as a rollback or a crash right after the
  // commit would.
  void DropAfterCommit() {
    on_commit_.clear();
    after_commit_.clear();
  }

  // Ends the open transaction: COMMIT, throwing DatabaseError when it fails
  // (the transaction is then rolled back or still open; RollBack handles
  // both). RollBack drops the queued steps and puts back `key` and `kept`,
  // the keys held when the transaction began.
  void Commit();
  void RollBack(const std::optional<DataKey>& key, const std::vector<DataKey>& kept);

 private:
  sqlite3_stmt* Prepare(std::string_view sql, const SqlValues& binds);
  [[noreturn]] void Fail(std::string_view what);

  sqlite3* db_;
  std::optional<DataKey> key_;
  std::vector<DataKey> kept_keys_;
  std::optional<bool> key_opens_data_;
  bool key_unreachable_ = false;
  LogProofKeeper* log_proofs_;
  bool log_proof_read_ = false;
  std::vector<std::function<void()>> on_commit_;
  std::vector<std::function<void()>> after_commit_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

class Database {
 public:
  // Opens (creating when missing) the database file and brings its schema up
  // to date; the "default" project always exists afterwards. Values of an
  // earlier version that were kept in plain text are sealed under `key`
  // (which an upgrade therefore needs). `secrets` is the credential store
  // the connection hands to what it runs (none in some unit tests).
  static ErrorOr<std::shared_ptr<Database>> Open(const std::filesystem::path& file,
                                                 std::optional<DataKey> key,
                                                 std::shared_ptr<SecretStore> secrets = nullptr);
  ~Database();

  // What this process knows of the processing log's proof; safe from any
  // thread, with or without the database lock.
  LogProofKeeper& log_proofs() const { return *log_proofs_; }

  // Runs `f` with the connection while holding the database lock; the steps
  // it queued with AfterCommit run once the lock is released. DatabaseError
  // once the database is closed.
  template <typename F>
  auto With(F&& f) {
    StepsAfterUnlock after;
    std::lock_guard<std::mutex> lock(mu_);
    Connection& c = Live();
    struct Committed {
      Connection& c;
      StepsAfterUnlock& after;
      ~Committed() { after.steps = c.Committed(); }
    } committed{c, after};
    return f(c);
  }

  // Runs `f` inside one transaction. It is rolled back when `f` throws,
  // returns an ErrorOr that holds an error, or the commit fails (which
  // throws DatabaseError); the key the connection held at the start is then
  // held again. The steps queued with AfterCommit run once the lock is
  // released.
  template <typename F>
  auto Transaction(F&& f) {
    StepsAfterUnlock after;
    std::lock_guard<std::mutex> lock(mu_);
    Connection& c = Live();
    c.Execute("BEGIN IMMEDIATE");
    std::optional<DataKey> key_before;
    if (c.key()) key_before = *c.key();
    const std::vector<DataKey> kept_before = c.kept_keys();
    try {
      auto result = f(c);
      bool commit = true;
      if constexpr (requires { result.ok(); }) commit = result.ok();
      if (!commit) {
        c.RollBack(key_before, kept_before);
        return result;
      }
      if (crash_before_next_commit_.exchange(false)) CrashNow();
      c.Commit();
      if (crash_after_next_commit_.exchange(false)) CrashNow();
      if (auto hook = TakeAfterNextCommit()) hook();
      after.steps = c.Committed();
      return result;
    } catch (...) {
      c.RollBack(key_before, kept_before);
      throw;
    }
  }

  // Waits for the statement or transaction that runs, then closes the file:
  // what was committed is complete in it and no journal is left. Every later
  // use throws DatabaseError. For the end of the process.
  void Close();

  // Test hook: the next commit fails, as a full disk or an I/O error at the
  // commit would make it, and its transaction is rolled back.
  void TEST_FailNextCommit() { fail_next_commit_ = true; }
  // Test hook: the process is killed (SIGKILL) right after the next commit
  // of a transaction, before anything that follows the commit runs, as a
  // crash or a power cut at that moment would end it.
  void TEST_CrashAfterNextCommit() { crash_after_next_commit_ = true; }
  // Test hook: the process is killed right before the next commit of a
  // transaction, after everything that precedes it.
  void TEST_CrashBeforeNextCommit() { crash_before_next_commit_ = true; }
  // Test hook: `step` runs right after the next commit of a transaction,
  // before anything else that follows it.
  void TEST_AfterNextCommit(std::function<void()> step);

 private:
  // Runs the steps handed to it when it goes, after the lock taken after it.
  struct StepsAfterUnlock {
    std::vector<std::function<void()>> steps;
    ~StepsAfterUnlock();
  };

  Database(sqlite3* db, std::optional<DataKey> key, std::shared_ptr<LogProofKeeper> log_proofs);
  Connection& Live();
  std::function<void()> TakeAfterNextCommit();

  std::shared_ptr<LogProofKeeper> log_proofs_;
  std::mutex mu_;
  std::unique_ptr<Connection> conn_;  // null once closed
  sqlite3* db_;
  std::atomic<bool> fail_next_commit_{false};
  std::atomic<bool> crash_after_next_commit_{false};
  std::atomic<bool> crash_before_next_commit_{false};
  std::mutex after_next_commit_mu_;
  std::function<void()> after_next_commit_;
  [[noreturn]] static void CrashNow();
};

}  // namespace devbackend
