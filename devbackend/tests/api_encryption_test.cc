// Encryption at rest under the database key: what lands on disk, key backup
// and restore, a lost or replaced key, and the deletion of all data.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "security/data_key.h"
#include "tests/backend_process.h"

namespace devbackend::testing {
namespace {

constexpr const char* kLetter =
    "Sehr geehrter Paul Weber, schreiben Sie an paul.weber@example.com.";

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every byte the store keeps: the database file and its write-ahead log.
std::string StoredBytes(const std::filesystem::path& data_dir) {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir)) {
    if (entry.path().filename().string().rfind("tavrin.db", 0) == 0) all += ReadFile(entry.path());
  }
  return all;
}

// A database as the stand-in kept it before it sealed its data: schema
// version 1, every text in plain text.
constexpr const char* kPlainTextDatabase = R"sql(
CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, created_at TEXT NOT NULL,
  mapping_destroyed_at TEXT);
CREATE TABLE documents (id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE, filename TEXT,
  mime_type TEXT NOT NULL, text TEXT NOT NULL, status TEXT NOT NULL, created_at TEXT NOT NULL,
  detection_inputs TEXT, quality TEXT, revision INTEGER NOT NULL DEFAULT 0);
CREATE INDEX documents_by_project ON documents(project_id, created_at);
CREATE TABLE detections (id TEXT PRIMARY KEY,
  document_id TEXT NOT NULL REFERENCES documents(id) ON DELETE CASCADE, start INTEGER NOT NULL,
  "end" INTEGER NOT NULL, original_start INTEGER, original_end INTEGER, text TEXT NOT NULL,
  pii_type TEXT NOT NULL, confidence REAL NOT NULL, source TEXT NOT NULL, status TEXT NOT NULL,
  cluster_id TEXT, rule_id TEXT, metadata_json TEXT);
CREATE INDEX detections_by_document ON detections(document_id, start);
CREATE TABLE anonymizations (
  document_id TEXT PRIMARY KEY REFERENCES documents(id) ON DELETE CASCADE,
  anonymized_text TEXT, revision INTEGER NOT NULL, result TEXT NOT NULL, created_at TEXT NOT NULL);
CREATE TABLE mapping_entries (
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE, placeholder TEXT NOT NULL,
  prefix TEXT NOT NULL, number INTEGER NOT NULL, original_text TEXT NOT NULL,
  pii_type TEXT NOT NULL, label TEXT, superseded_by TEXT, created_at TEXT NOT NULL,
  PRIMARY KEY (project_id, placeholder));
CREATE INDEX mapping_by_value ON mapping_entries(project_id, pii_type, original_text);
CREATE TABLE entity_labels (id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE, pii_type TEXT NOT NULL,
  surface TEXT NOT NULL, surface_key TEXT NOT NULL, label TEXT NOT NULL,
  created_at TEXT NOT NULL, UNIQUE (project_id, pii_type, surface_key));
CREATE TABLE rules (id TEXT PRIMARY KEY, term TEXT NOT NULL, rule_type TEXT NOT NULL,
  kind TEXT NOT NULL, pii_type TEXT, label TEXT, case_sensitive INTEGER NOT NULL,
  whole_word INTEGER NOT NULL, enabled INTEGER NOT NULL, hit_count INTEGER NOT NULL DEFAULT 0,
  last_hit_at TEXT, created_at TEXT NOT NULL);
CREATE TABLE profiles (id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE, pii_types TEXT NOT NULL,
  threshold REAL NOT NULL, detection_language TEXT NOT NULL, detection_depth TEXT NOT NULL,
  rule_ids TEXT NOT NULL, created_at TEXT NOT NULL);
CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE batches (id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE, status TEXT NOT NULL,
  created_at TEXT NOT NULL);
CREATE TABLE batch_items (id TEXT PRIMARY KEY,
  batch_id TEXT NOT NULL REFERENCES batches(id) ON DELETE CASCADE, position INTEGER NOT NULL,
  filename TEXT NOT NULL, size_bytes INTEGER NOT NULL, status TEXT NOT NULL, document_id TEXT,
  error_code TEXT);
CREATE INDEX batch_items_by_batch ON batch_items(batch_id, position);
INSERT INTO projects VALUES ('default', 'Default', '2024-05-01T10:00:00.000Z', NULL);
INSERT INTO documents VALUES ('doc-1', 'default', 'brief.txt', 'text/plain', 'Hallo Paul Weber',
  'anonymized', '2024-05-01T10:00:01.000Z', '{}', '{}', 1);
INSERT INTO detections VALUES ('det-1', 'doc-1', 6, 16, NULL, NULL, 'Paul Weber', 'PERSON', 0.9,
  'ner', 'confirmed', 'c1', NULL, NULL);
INSERT INTO anonymizations VALUES ('doc-1', 'Hallo [PERSON_1]', 1,
  '{"uses":[{"placeholder":"[PERSON_1]","occurrences":1}],"stats":{"total_replacements":1,"unique_entities":1,"pii_types_found":["PERSON"]}}',
  '2024-05-01T10:00:02.000Z');
INSERT INTO mapping_entries VALUES ('default', '[PERSON_1]', 'PERSON', 1, 'Paul Weber', 'PERSON',
  NULL, NULL, '2024-05-01T10:00:02.000Z');
INSERT INTO entity_labels VALUES ('label-1', 'default', 'PERSON', 'Paul Weber', 'paul weber',
  'MANDANT', '2024-05-01T10:00:03.000Z');
PRAGMA user_version = 1;
)sql";

Json Ok(const Reply& r) {
  EXPECT_EQ(r.status, 200) << r.body;
  return r.json();
}

// A detected, anonymized and restored letter with an entity label: every
// kind of sealed value holds the name. Returns the document id.
std::string StoreLetter(const BackendProcess& b, const std::string& project_id = "default") {
  const std::string id = Ok(b.Send("POST", "/api/documents/paste",
                                   Json{{"text", kLetter}, {"project_id", project_id}}))["id"];
  EXPECT_EQ(b.PostEmpty("/api/documents/" + id + "/detect").status, 200);
  Ok(b.Send("PUT", "/api/projects/" + project_id + "/entity-labels",
            Json{{"pii_type", "PERSON"}, {"surface", "Paul Weber"}, {"label", "MANDANT"}}));
  const Json anonymized = Ok(b.Send("POST", "/api/documents/" + id + "/anonymize", Json::object()));
  EXPECT_EQ(anonymized["anonymized_text"],
            "Sehr geehrter [MANDANT_1], schreiben Sie an [EMAIL_1].");
  Ok(b.Send("POST", "/api/anonymization/deanonymize",
            Json{{"project_id", project_id}, {"text", "Hallo [MANDANT_1]"}}));
  return id;
}

std::string KeyText(const BackendProcess& b) {
  return Ok(b.Get("/api/security/key"))["key_base64"];
}

Json Status(const BackendProcess& b) { return Ok(b.Get("/api/security/status")); }

TEST(EncryptionApiTest, NothingReachesTheDiskInPlainText) {
  const TempDataDir dir;
  std::string id;
  {
    BackendProcess backend(LaunchOptions().DataDir(dir.path()));
    id = StoreLetter(backend);
    EXPECT_EQ(Status(backend), (Json{{"has_key", true}, {"key_recovery_needed", false}}));
    const std::string key = KeyText(backend);
    EXPECT_EQ(key.size(), 48u);
    EXPECT_EQ(ReadFile(dir.path() / "database.key"), key);
    struct stat st {};
    ASSERT_EQ(stat((dir.path() / "database.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string stored = StoredBytes(dir.path());
    ASSERT_FALSE(stored.empty());
    for (const char* secret : {"Paul Weber", "paul.weber@example.com", "Sehr geehrter"}) {
      EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
    }
  }
  BackendProcess again(LaunchOptions().DataDir(dir.path()));
  EXPECT_EQ(Ok(again.Get("/api/documents/" + id))["text"], kLetter);
  EXPECT_EQ(Ok(again.Get("/api/projects/default/entity-labels"))["overrides"][0]["surface"],
            "Paul Weber");
}

TEST(EncryptionApiTest, AFirstStartMakesTheDataDirectoryAndTheKey) {
  const TempDataDir dir;
  BackendProcess backend(LaunchOptions().DataDir(dir.path() / "new" / ".tavrin"));
  EXPECT_EQ(Status(backend), (Json{{"has_key", true}, {"key_recovery_needed", false}}));
  EXPECT_EQ(ReadFile(dir.path() / "new" / ".tavrin" / "database.key"), KeyText(backend));
}

TEST(EncryptionApiTest, AKeyThatDoesNotFitChangesNothing) {
  const TempDataDir dir;
  BackendProcess backend(LaunchOptions().DataDir(dir.path()).Args({"--test-routes"}));
  const std::string id = StoreLetter(backend);
  const std::string key = KeyText(backend);

  struct Case {
    const char* name;
    std::string text;
    int status;
    const char* code;
  };
  std::string typo = key;
  typo[5] = typo[5] == 'x' ? 'y' : 'x';
  const Case cases[] = {
      {"another key", DataKey::Generate().Text(), 409, "KEY_MISMATCH"},
      {"a mistyped key", typo, 422, "INVALID_ENCRYPTION_KEY"},
      {"no key at all", "hunter2", 422, "INVALID_ENCRYPTION_KEY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply r = backend.Send("POST", "/api/security/key", Json{{"key_base64", c.text}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.json()["error_code"], c.code);
    EXPECT_EQ(KeyText(backend), key);
    EXPECT_EQ(ReadFile(dir.path() / "database.key"), key);
    EXPECT_EQ(Ok(backend.Get("/api/documents/" + id))["text"], kLetter);
  }

  ASSERT_EQ(
      backend.Send("POST", "/__test/switches", Json{{"credential_store_unavailable", true}}).status,
      200);
  const Reply refused = backend.Send("POST", "/api/security/key", Json{{"key_base64", key}});
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.json()["error_code"], "CREDENTIAL_STORE_UNAVAILABLE");
  ASSERT_EQ(
      backend.Send("POST", "/__test/switches", Json{{"credential_store_unavailable", nullptr}})
          .status,
      200);
  // The key that fits, pasted with line breaks, is taken.
  EXPECT_EQ(Ok(backend.Send("POST", "/api/security/key",
                            Json{{"key_base64", key.substr(0, 24) + "\n" + key.substr(24)}})),
            (Json{{"has_key", true}, {"key_recovery_needed", false}}));
}

// The key file replaced by another key, removed (the next start makes a new
// one) or garbled (no key at all): the data waits, locked, for its key.
TEST(EncryptionApiTest, ALostKeyLocksTheDataUntilItIsRestored) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> change;
    bool has_key;
  };
  const Case cases[] = {
      {"replaced",
       [](const std::filesystem::path& file) {
         std::ofstream(file, std::ios::trunc) << DataKey::Generate().Text();
       },
       true},
      {"removed", [](const std::filesystem::path& file) { std::filesystem::remove(file); }, true},
      {"garbled",
       [](const std::filesystem::path& file) { std::ofstream(file, std::ios::trunc) << "garbage"; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDataDir dir;
    std::string id, key;
    {
      BackendProcess first(LaunchOptions().DataDir(dir.path()));
      id = StoreLetter(first);
      key = KeyText(first);
    }
    c.change(dir.path() / "database.key");
    BackendProcess backend(LaunchOptions().DataDir(dir.path()));
    EXPECT_EQ(Status(backend), (Json{{"has_key", c.has_key}, {"key_recovery_needed", true}}));
    for (const std::string& path : std::vector<std::string>{
             "/api/projects", "/api/projects/default/documents", "/api/documents/" + id,
             "/api/anonymization/restorability-check", "/api/security/key"}) {
      const Reply r = backend.Get(path);
      EXPECT_EQ(r.status, 423) << path;
      EXPECT_EQ(r.json()["error_code"], "KEY_RECOVERY_REQUIRED") << path;
    }
    const Reply paste = backend.Send("POST", "/api/documents/paste", Json{{"text", "neu"}});
    EXPECT_EQ(paste.json()["error_code"], "KEY_RECOVERY_REQUIRED");
    Ok(backend.Get("/api/settings"));
    Ok(backend.Get("/api/processing-log"));

    EXPECT_EQ(Ok(backend.Send("POST", "/api/security/key", Json{{"key_base64", key}})),
              (Json{{"has_key", true}, {"key_recovery_needed", false}}));
    EXPECT_EQ(Ok(backend.Get("/api/documents/" + id))["text"], kLetter);
    EXPECT_EQ(ReadFile(dir.path() / "database.key"), key);
  }
}

TEST(EncryptionApiTest, DeletingAllDataEmptiesTheStoreAndChangesTheKey) {
  const TempDataDir dir;
  BackendProcess backend(
      LaunchOptions()
          .DataDir(dir.path())
          .Args({"--test-routes", "--test-switches", R"({"crash_reporting_available": true})"})
          .WithCredentialStore());
  const std::string project =
      Ok(backend.Send("POST", "/api/projects", Json{{"name", "Akte"}}))["id"];
  StoreLetter(backend, project);
  Ok(backend.Send("POST", "/api/rules",
                  Json{{"term", "Kanzlei"}, {"kind", "never_flag"}, {"rule_type", "term"}}));
  Ok(backend.Send("POST", "/api/profiles",
                  Json{{"name", "P"},
                       {"pii_types", {"PERSON"}},
                       {"threshold", 0.5},
                       {"detection_language", "de"},
                       {"detection_depth", "fast"},
                       {"rule_ids", Json::array()}}));
  Ok(backend.Send("PUT", "/api/settings", Json{{"crash_reporting_enabled", "true"}}));
  Ok(backend.Send("POST", "/api/crash-reports",
                  Json{{"frames", {{{"file", "/assets/a.js"}, {"line", 3}, {"function", "f"}}}}}));
  ASSERT_EQ(Ok(backend.Get("/api/crash-reports/status"))["queued_count"], 1);
  Ok(backend.Send("PUT", "/api/settings", Json{{"key_backup_done", "true"}}));
  Ok(backend.Send("PUT", "/api/settings", Json{{"ui_language", "de"}}));
  const std::string old_key = KeyText(backend);

  ASSERT_EQ(
      backend.Send("POST", "/__test/switches", Json{{"credential_store_unavailable", true}}).status,
      200);
  EXPECT_EQ(backend.PostEmpty("/api/security/delete-all-data").json()["error_code"],
            "CREDENTIAL_STORE_UNAVAILABLE");
  EXPECT_EQ(KeyText(backend), old_key);
  EXPECT_EQ(Ok(backend.Get("/api/projects")).size(), 2u) << "nothing was deleted";
  ASSERT_EQ(
      backend.Send("POST", "/__test/switches", Json{{"credential_store_unavailable", nullptr}})
          .status,
      200);

  EXPECT_EQ(Ok(backend.PostEmpty("/api/security/delete-all-data")), (Json{{"deleted", true}}));
  const Json projects = Ok(backend.Get("/api/projects"));
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0]["id"], "default");
  EXPECT_EQ(projects[0]["has_mapping"], false);
  EXPECT_TRUE(Ok(backend.Get("/api/projects/default/documents")).empty());
  EXPECT_EQ(Ok(backend.Get("/api/rules"))["rules"], Json::array());
  EXPECT_EQ(Ok(backend.Get("/api/profiles"))["profiles"], Json::array());
  EXPECT_EQ(Ok(backend.Get("/api/crash-reports/status"))["queued_count"], 0);
  const Json settings = Ok(backend.Get("/api/settings"));
  EXPECT_EQ(settings["key_backup_done"], "false") << "the old backup no longer fits";
  EXPECT_EQ(settings["ui_language"], "de");
  EXPECT_EQ(settings["crash_reporting_enabled"], "true");
  const Json log = Ok(backend.Get("/api/processing-log"));
  ASSERT_EQ(log["total"], 1);
  EXPECT_EQ(log["entries"][0]["operation"], "delete_all_data");
  EXPECT_EQ(log["entries"][0]["details"], (Json{{"documents", 1}, {"projects", 1}}));
  EXPECT_EQ(Ok(backend.Get("/api/processing-log/verify"))["status"], "ok");

  const std::string new_key = KeyText(backend);
  EXPECT_NE(new_key, old_key);
  EXPECT_EQ(ReadFile(dir.path() / "database.key"), new_key);
  EXPECT_EQ(Status(backend), (Json{{"has_key", true}, {"key_recovery_needed", false}}));
  // The old key fits an empty store again, as any key does.
  Ok(backend.Send("POST", "/api/security/key", Json{{"key_base64", old_key}}));
}

TEST(EncryptionApiTest, DeletingAllDataIsTheWayOutOfALockedStore) {
  const TempDataDir dir;
  {
    BackendProcess first(LaunchOptions().DataDir(dir.path()).WithCredentialStore());
    StoreLetter(first);
  }
  std::ofstream(dir.path() / "database.key", std::ios::trunc) << DataKey::Generate().Text();
  BackendProcess backend(LaunchOptions().DataDir(dir.path()).WithCredentialStore());
  ASSERT_EQ(Status(backend)["key_recovery_needed"], true);
  Ok(backend.PostEmpty("/api/security/delete-all-data"));
  EXPECT_EQ(Status(backend)["key_recovery_needed"], false);
  EXPECT_TRUE(Ok(backend.Get("/api/projects/default/documents")).empty());
  EXPECT_EQ(Ok(backend.Get("/api/processing-log/verify"))["status"], "ok");
}

TEST(EncryptionApiTest, AnEarlierPlainTextDatabaseIsSealedAndTakenOver) {
  const TempDataDir dir;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "devbackend.sqlite3").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, kPlainTextDatabase, nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);

  BackendProcess backend(LaunchOptions().DataDir(dir.path()));
  EXPECT_EQ(Ok(backend.Get("/api/documents/doc-1"))["text"], "Hallo Paul Weber");
  EXPECT_EQ(Ok(backend.Get("/api/documents/doc-1/detections"))[0]["text"], "Paul Weber");
  EXPECT_EQ(Ok(backend.Get("/api/documents/doc-1/anonymized"))["anonymized_text"],
            "Hallo [PERSON_1]");
  EXPECT_EQ(
      Ok(backend.Send("POST", "/api/anonymization/deanonymize",
                      Json{{"project_id", "default"}, {"text", "Hi [PERSON_1]"}}))["restored_text"],
      "Hi Paul Weber");
  EXPECT_EQ(Ok(backend.Get("/api/projects/default/entity-labels"))["overrides"][0]["surface"],
            "Paul Weber");
  // The label and the earlier placeholder of the value are found by their
  // digests: the value gets the label's placeholder, which supersedes the old.
  const std::string again =
      Ok(backend.Send("POST", "/api/documents/paste", Json{{"text", "Paul Weber"}}))["id"];
  ASSERT_EQ(backend.PostEmpty("/api/documents/" + again + "/detect").status, 200);
  const Json anonymized =
      Ok(backend.Send("POST", "/api/documents/" + again + "/anonymize", Json::object()));
  EXPECT_EQ(anonymized["anonymized_text"], "[MANDANT_1]");
  EXPECT_EQ(anonymized["mapping"][1]["placeholder"], "[PERSON_1]");
  EXPECT_EQ(anonymized["mapping"][1]["superseded_by"], "[MANDANT_1]");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "devbackend.sqlite3"));
  EXPECT_EQ(StoredBytes(dir.path()).find("Paul Weber"), std::string::npos);
}

}  // namespace
}  // namespace devbackend::testing
