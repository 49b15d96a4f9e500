#include "storage/database.h"

#include <cstdio>

#include <sqlite3.h>

#include "storage/legacy_upgrade.h"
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

void Connection::RunAfterCommit() {
  std::vector<std::function<void()>> steps;
  steps.swap(after_commit_);
  for (auto& step : steps) {
    // A step runs after the commit, inside destructors too: what it throws
    // cannot undo the write, so it is reported here and goes no further.
    try {
      step();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ERROR: a step after a commit failed: %s\n", e.what());
    }
  }
}

Database::Database(sqlite3* db, std::optional<DataKey> key, std::shared_ptr<SecretStore> secrets)
    : conn_(std::make_unique<Connection>(db, std::move(key), std::move(secrets))), db_(db) {}

Database::~Database() {
  conn_.reset();  // finalizes the cached statements before the close
  sqlite3_close(db_);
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
  if (sqlite3_open_v2(file.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    std::string msg = raw ? sqlite3_errmsg(raw) : "out of memory";
    sqlite3_close(raw);
    return ApiError{500, "DATABASE_UNAVAILABLE", "cannot open " + file.string() + ": " + msg};
  }
  std::shared_ptr<Database> db(new Database(raw, std::move(key), std::move(secrets)));
  try {
    db->With([](Connection& c) {
      // secure_delete overwrites what is deleted, so a destroyed mapping or
      // deleted data leaves no readable remains in free pages.
      c.ExecuteScript(
          "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA busy_timeout=5000; "
          "PRAGMA secure_delete=ON;");
      const int64_t version = c.QueryInt("PRAGMA user_version").value_or(0);
      if (version < 1) {
        c.ExecuteScript("BEGIN;");
        c.ExecuteScript(kSchemaV1);
        c.ExecuteScript("PRAGMA user_version=1; COMMIT;");
      }
      if (version < 2) {
        c.ExecuteScript("BEGIN;");
        try {
          c.ExecuteScript(kSchemaV2);
          SealLegacyValues(c);
        } catch (...) {
          c.ExecuteScript("ROLLBACK;");
          throw;
        }
        c.ExecuteScript("PRAGMA user_version=2; COMMIT;");
      }
      EnsureDefaultProject(c);
      return 0;
    });
  } catch (const DatabaseError& e) {
    return ApiError{500, "DATABASE_UNAVAILABLE", e.what()};
  }
  return db;
}

}  // namespace devbackend
