#include "storage/database.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include <sqlite3.h>

#include "core/owner_only.h"
#include "storage/legacy_upgrade.h"
#include "storage/log_proof.h"
#include "storage/projects.h"

namespace devbackend {
namespace {

// Version 1 of the schema. JSON columns hold records the routes read whole.
constexpr const char* kSchemaV1 = R"sql(
CREATE TABLE projects (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL,
  mapping_destroyed_at TEXT
);
CREATE TABLE documents (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  filename TEXT,
  mime_type TEXT NOT NULL,
  text TEXT NOT NULL,
  status TEXT NOT NULL,
  created_at TEXT NOT NULL,
  detection_inputs TEXT,
  quality TEXT,
  revision INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX documents_by_project ON documents(project_id, created_at);
CREATE TABLE detections (
  id TEXT PRIMARY KEY,
  document_id TEXT NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  start INTEGER NOT NULL,
  "end" INTEGER NOT NULL,
  original_start INTEGER,
  original_end INTEGER,
  text TEXT NOT NULL,
  pii_type TEXT NOT NULL,
  confidence REAL NOT NULL,
  source TEXT NOT NULL,
  status TEXT NOT NULL,
  cluster_id TEXT,
  rule_id TEXT,
  metadata_json TEXT
);
CREATE INDEX detections_by_document ON detections(document_id, start);
CREATE TABLE anonymizations (
  document_id TEXT PRIMARY KEY REFERENCES documents(id) ON DELETE CASCADE,
  anonymized_text TEXT,
  revision INTEGER NOT NULL,
  result TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE mapping_entries (
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  placeholder TEXT NOT NULL,
  prefix TEXT NOT NULL,
  number INTEGER NOT NULL,
  original_text TEXT NOT NULL,
  pii_type TEXT NOT NULL,
  label TEXT,
  superseded_by TEXT,
  created_at TEXT NOT NULL,
  PRIMARY KEY (project_id, placeholder)
);
CREATE INDEX mapping_by_value ON mapping_entries(project_id, pii_type, original_text);
CREATE TABLE entity_labels (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  pii_type TEXT NOT NULL,
  surface TEXT NOT NULL,
  surface_key TEXT NOT NULL,
  label TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE (project_id, pii_type, surface_key)
);
CREATE TABLE rules (
  id TEXT PRIMARY KEY,
  term TEXT NOT NULL,
  rule_type TEXT NOT NULL,
  kind TEXT NOT NULL,
  pii_type TEXT,
  label TEXT,
  case_sensitive INTEGER NOT NULL,
  whole_word INTEGER NOT NULL,
  enabled INTEGER NOT NULL,
  hit_count INTEGER NOT NULL DEFAULT 0,
  last_hit_at TEXT,
  created_at TEXT NOT NULL
);
CREATE TABLE profiles (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  pii_types TEXT NOT NULL,
  threshold REAL NOT NULL,
  detection_language TEXT NOT NULL,
  detection_depth TEXT NOT NULL,
  rule_ids TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE batches (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  status TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE batch_items (
  id TEXT PRIMARY KEY,
  batch_id TEXT NOT NULL REFERENCES batches(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  filename TEXT NOT NULL,
  size_bytes INTEGER NOT NULL,
  status TEXT NOT NULL,
  document_id TEXT,
  error_code TEXT
);
CREATE INDEX batch_items_by_batch ON batch_items(batch_id, position);
)sql";

// Version 2: texts, findings and mapping values sealed under the database
// key (the columns keep their declared types; SQLite stores the sealed
// BLOBs as they are), lookups by keyed digest instead of by value, the check
// value of the key, the processing log with its signed head, and the marks
// a mapping destruction leaves.
constexpr const char* kSchemaV2 = R"sql(
ALTER TABLE mapping_entries ADD COLUMN value_digest BLOB;
DROP INDEX mapping_by_value;
CREATE INDEX mapping_by_digest ON mapping_entries(project_id, pii_type, value_digest);
ALTER TABLE anonymizations ADD COLUMN mapping_destroyed INTEGER NOT NULL DEFAULT 0;
ALTER TABLE projects ADD COLUMN placeholder_floor INTEGER NOT NULL DEFAULT 0;
CREATE TABLE key_check (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  value BLOB NOT NULL
);
CREATE TABLE processing_log (
  seq INTEGER PRIMARY KEY,
  operation TEXT NOT NULL,
  created_at TEXT NOT NULL,
  project_id TEXT,
  document_id TEXT,
  details TEXT NOT NULL,
  prev_hash BLOB NOT NULL,
  entry_hash BLOB NOT NULL
);
CREATE INDEX processing_log_by_project ON processing_log(project_id, seq);
CREATE TABLE processing_log_head (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  seq INTEGER NOT NULL,
  entry_hash BLOB NOT NULL,
  key_check BLOB,
  signature BLOB
);
)sql";

// Version 3 changes no table: from it on every sealed value is in the
// current format (see UpgradeLegacySeals).

// The key change whose commit wrote the check value, and that change's tag
// (storage/key_check.h): added to the check value's table wherever it lacks
// them, whatever the version, since the versions above stand for the state
// of the sealed values.
void RecordKeyChangesWithTheCheck(Connection& c) {
  if (c.QueryInt("SELECT COUNT(*) FROM pragma_table_info('key_check') WHERE name = 'change_number'").value_or(0) > 0) {
    return;
  }
  c.ExecuteScript(
      "ALTER TABLE key_check ADD COLUMN change_number INTEGER; "
      "ALTER TABLE key_check ADD COLUMN change_tag BLOB;");
}

// How the connection keeps the file, set at every open. A rollback journal
// (DELETE: removed at each commit) leaves all committed data in the file
// itself and nothing beside it; a journal kept for reuse (PERSIST) or a
// write-ahead log would keep old or recent pages in a second file. FULL
// syncs the journal and the file at each commit, so a commit survives a
// crash. Temporary tables and sort files stay in memory, never in a file,
// and secure_delete overwrites what is deleted, so a destroyed mapping or
// deleted data leaves no readable remains in the file's free space.
constexpr const char* kConnectionPragmas =
    "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA temp_store=MEMORY; "
    "PRAGMA foreign_keys=ON; PRAGMA busy_timeout=5000; PRAGMA secure_delete=ON;";

// Files of earlier versions were made with the process's umask (0644); the
// store and whatever SQLite keeps beside it are the user's alone. SQLite
// gives a new journal the mode of the database file. A link in place of one
// of them is left as it is.
void KeepToOwner(const std::filesystem::path& file) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    if (auto narrowed = KeepFileToOwner(file.string() + suffix); !narrowed.ok()) {
      std::fprintf(stderr, "ERROR: %s\n", narrowed.error().detail.c_str());
    }
  }
}

// The commit hook that makes one commit fail on request (a test hook):
// SQLite turns a commit the hook refuses into a rollback.
int FailCommitOnRequest(void* fail_next_commit) {
  return static_cast<std::atomic<bool>*>(fail_next_commit)->exchange(false) ? 1 : 0;
}

}  // namespace

SqlValue OptionalText(const std::optional<std::string>& v) {
  if (!v) return nullptr;
  return *v;
}

bool Row::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
bool Row::is_text(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_TEXT; }

std::string Row::text(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (!p) return {};
  return std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::optional<std::string> Row::optional_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

std::string Row::blob(int col) const {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
  if (!p) return {};
  return std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

int64_t Row::integer(int col) const { return sqlite3_column_int64(stmt_, col); }
double Row::real(int col) const { return sqlite3_column_double(stmt_, col); }

Connection::~Connection() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
}

void Connection::Fail(std::string_view what) {
  throw DatabaseError(std::string(what) + ": " + sqlite3_errmsg(db_));
}

sqlite3_stmt* Connection::Prepare(std::string_view sql, const SqlValues& binds) {
  std::string key(sql);
  auto it = statements_.find(key);
  sqlite3_stmt* stmt;
  if (it == statements_.end()) {
    if (sqlite3_prepare_v2(db_, key.c_str(), static_cast<int>(key.size()), &stmt, nullptr) !=
        SQLITE_OK) {
      Fail("prepare failed");
    }
    statements_.emplace(std::move(key), stmt);
  } else {
    stmt = it->second;
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
  for (size_t i = 0; i < binds.size(); ++i) {
    const int idx = static_cast<int>(i) + 1;
    int rc = SQLITE_OK;
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::nullptr_t>) {
            rc = sqlite3_bind_null(stmt, idx);
          } else if constexpr (std::is_same_v<V, int64_t>) {
            rc = sqlite3_bind_int64(stmt, idx, v);
          } else if constexpr (std::is_same_v<V, double>) {
            rc = sqlite3_bind_double(stmt, idx, v);
          } else if constexpr (std::is_same_v<V, Blob>) {
            rc = sqlite3_bind_blob(stmt, idx, v.bytes.data(), static_cast<int>(v.bytes.size()),
                                   SQLITE_TRANSIENT);
          } else {
            rc = sqlite3_bind_text(stmt, idx, v.data(), static_cast<int>(v.size()),
                                   SQLITE_TRANSIENT);
          }
        },
        binds[i]);
    if (rc != SQLITE_OK) Fail("bind failed");
  }
  return stmt;
}

int64_t Connection::Execute(std::string_view sql, const SqlValues& binds) {
  sqlite3_stmt* stmt = Prepare(sql, binds);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  sqlite3_reset(stmt);
  if (rc != SQLITE_DONE) Fail("statement failed");
  return sqlite3_changes(db_);
}

void Connection::Query(std::string_view sql, const SqlValues& binds,
                       const std::function<void(const Row&)>& each) {
  sqlite3_stmt* stmt = Prepare(sql, binds);
  int rc;
  const Row row(stmt);
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) each(row);
  sqlite3_reset(stmt);
  if (rc != SQLITE_DONE) Fail("query failed");
}

std::optional<int64_t> Connection::QueryInt(std::string_view sql, const SqlValues& binds) {
  std::optional<int64_t> out;
  Query(sql, binds, [&](const Row& r) {
    if (!out && !r.is_null(0)) out = r.integer(0);
  });
  return out;
}

const DataKey& Connection::RequireKey() const {
  if (!key_) throw DatabaseError("the database key is not available");
  return *key_;
}

void Connection::ExecuteScript(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw DatabaseError("script failed: " + msg);
  }
}

namespace {

// A step after a commit runs inside destructors too: what it throws cannot
// undo the write, so it is reported here and goes no further.
void RunStep(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ERROR: a step after a commit failed: %s\n", e.what());
  }
}

}  // namespace

std::vector<std::function<void()>> Connection::Committed() {
  std::vector<std::function<void()>> steps;
  steps.swap(on_commit_);
  for (const auto& step : steps) RunStep(step);
  steps.clear();
  steps.swap(after_commit_);
  return steps;
}

Database::StepsAfterUnlock::~StepsAfterUnlock() {
  for (const auto& step : steps) RunStep(step);
}

void Connection::Commit() { Execute("COMMIT"); }

void Connection::RollBack(const std::optional<DataKey>& key, const std::vector<DataKey>& kept) {
  DropAfterCommit();
  set_key(key, kept);
  // A failed COMMIT may already have rolled the transaction back.
  if (!sqlite3_get_autocommit(db_)) Execute("ROLLBACK");
}

Database::Database(sqlite3* db, std::optional<DataKey> key, std::shared_ptr<LogProofKeeper> log_proofs)
    : log_proofs_(std::move(log_proofs)),
      conn_(std::make_unique<Connection>(db, std::move(key), log_proofs_.get())),
      db_(db) {
  sqlite3_commit_hook(db_, &FailCommitOnRequest, &fail_next_commit_);
}

Database::~Database() { Close(); }

Connection& Database::Live() {
  if (!conn_) throw DatabaseError("the database is closed");
  return *conn_;
}

void Database::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!conn_) return;
  conn_.reset();  // finalizes the cached statements before the close
  sqlite3_close(db_);
  db_ = nullptr;
}

void Database::TEST_AfterNextCommit(std::function<void()> step) {
  std::lock_guard lock(after_next_commit_mu_);
  after_next_commit_ = std::move(step);
}

std::function<void()> Database::TakeAfterNextCommit() {
  std::lock_guard lock(after_next_commit_mu_);
  return std::exchange(after_next_commit_, nullptr);
}

void Database::CrashNow() {
  kill(getpid(), SIGKILL);
  std::abort();  // not reached
}

ErrorOr<std::shared_ptr<Database>> Database::Open(const std::filesystem::path& file,
                                                   std::optional<DataKey> key,
                                                   std::shared_ptr<SecretStore> secrets) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) {
    return ApiError{500, "DATA_DIR_UNAVAILABLE",
                    "cannot create " + file.parent_path().string() + ": " + ec.message()};
  }
  sqlite3* raw = nullptr;
  // A link in place of the store is refused: the data would be kept, and
  // written, wherever it points.
  if (sqlite3_open_v2(file.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                      nullptr) != SQLITE_OK) {
    std::string msg = raw ? sqlite3_errmsg(raw) : "out of memory";
    if (raw && sqlite3_extended_errcode(raw) == SQLITE_CANTOPEN_SYMLINK) {
      msg = "it is a symbolic link, which is left as it is";
    }
    sqlite3_close(raw);
    return ApiError{500, "DATABASE_UNAVAILABLE", "cannot open " + file.string() + ": " + msg};
  }
  std::shared_ptr<Database> db(
      new Database(raw, std::move(key), std::make_shared<LogProofKeeper>(std::move(secrets))));
  try {
    // Switching from a write-ahead log (earlier versions kept one) writes
    // what it holds into the file and removes it.
    db->With([](Connection& c) {
      c.ExecuteScript(kConnectionPragmas);
      std::string mode;
      c.Query("PRAGMA journal_mode", {}, [&](const Row& r) { mode = r.text(0); });
      if (mode != "delete") throw DatabaseError("the store keeps a " + mode + " journal, not its own file alone");
      return 0;
    });
    KeepToOwner(file);
    const int64_t version = db->With([](Connection& c) {
      return c.QueryInt("PRAGMA user_version").value_or(0);
    });
    if (version < 1) {
      db->Transaction([](Connection& c) {
        c.ExecuteScript(kSchemaV1);
        c.ExecuteScript("PRAGMA user_version=1;");
        return 0;
      });
    }
    if (version < 2) {
      // Plain values are sealed in the current format right away.
      db->Transaction([](Connection& c) {
        c.ExecuteScript(kSchemaV2);
        SealLegacyValues(c);
        c.ExecuteScript("PRAGMA user_version=3;");
        return 0;
      });
    }
    db->Transaction([](Connection& c) {
      RecordKeyChangesWithTheCheck(c);
      UpgradeLegacySeals(c);
      EnsureDefaultProject(c);
      return 0;
    });
  } catch (const DatabaseError& e) {
    return ApiError{500, "DATABASE_UNAVAILABLE", e.what()};
  }
  return db;
}

}  // namespace devbackend
