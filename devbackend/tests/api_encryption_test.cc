// Encryption at rest under the database key: what lands on disk, the key in
// the credential store, key backup and restore, a lost or replaced key, and
// the deletion of all data.

#include <gtest/gtest.h>
#include <sodium.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "security/data_key.h"
#include "tests/backend_process.h"
#include "tests/key_safety.h"
#include "tests/private_keyring.h"
#include "tests/stored_data.h"

namespace devbackend::testing {
namespace {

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

// The security status of a running backend. The test fails unless the reply is 200.
Json Status(const BackendProcess& b) { return Ok(b.Get("/api/security/status")); }

// The security status of a backend whose key opens its data (`open`), or
// whose data waits for another key.
Json SecurityStatus(bool has_key, bool key_recovery_needed) {
  // credential_store_unavailable is always false here, because every comparison made with this
  // helper expects the store to be available.
  return Json{{"has_key", has_key},
              {"key_recovery_needed", key_recovery_needed},
              {"credential_store_unavailable", false}};
}

// Neither the letter nor the key that seals it is in any file of the data
// directory; the key is in the credential store.
TEST(EncryptionApiTest, NothingReachesTheDiskInPlainText) {
  // The directory outlives both backends, so the second start at 753 finds the first one's data
  // and key.
  const TempDataDir dir;
  std::string id;
  {
    BackendProcess backend(LaunchOptions().DataDir(dir.path()));
    id = StoreLetter(backend);
    EXPECT_EQ(Status(backend), SecurityStatus(true, false));
    const std::string key = KeyText(backend);
    // 48 base64 characters hold 48 / 4 × 3 = 36 bytes: the 32 key bytes and a 4-byte checksum.
    EXPECT_EQ(key.size(), 48u);
    // The key reported over HTTP equals the entry kept for this directory.
    EXPECT_EQ(Entry(dir.path()), key);
    ASSERT_FALSE(ReadFile(dir.path() / "tavrin.db").empty());
    // The text is the key's 32 bytes and a checksum in base64.
    std::string key_bytes(36, '\0');
    size_t length = 0;
    // Decodes into a buffer of exactly 36 bytes. libsodium returns an error rather than writing
    // past bin_maxlen, so a longer text fails here.
    ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(key_bytes.data()), key_bytes.size(), key.data(),
                                key.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    ASSERT_EQ(length, 36u);
    // Keeps the first DataKey::kSize bytes, the raw key without its checksum, so the raw bytes can
    // be searched for too.
    key_bytes.resize(DataKey::kSize);
    // Searches for the letter's name, email address and greeting, for the key text, for a
    // 40-character prefix of it and for the raw key bytes. No file may hold any of them.
    for (const std::string& secret :
         {std::string("Paul Weber"), std::string("paul.weber@example.com"), std::string("Sehr geehrter"), key,
          key.substr(0, 40), key_bytes}) {
      EXPECT_EQ(FilesHolding(dir.path(), secret), std::vector<std::string>{}) << secret;
    }
  }
  // A second start on the same directory finds the key and opens the sealed letter and label
  // again.
  BackendProcess again(LaunchOptions().DataDir(dir.path()));
  EXPECT_EQ(Ok(again.Get("/api/documents/" + id))["text"], kLetter);
  EXPECT_EQ(Ok(again.Get("/api/projects/default/entity-labels"))["overrides"][0]["surface"],
            "Paul Weber");
}

// Each data directory has its own key, and a start finds its own again.
TEST(EncryptionApiTest, AFirstStartMakesTheDataDirectoryAndItsOwnKey) {
  // Two directories at paths that do not exist yet, nested under new parents.
  const TempDataDir dir;
  const std::filesystem::path first = dir.path() / "new" / ".tavrin";
  const std::filesystem::path second = dir.path() / "other" / ".tavrin";
  std::string first_key, second_key, first_id, second_id;
  // The first pass creates both directories and keys and stores a document in each. The second
  // pass starts both again and must find the same keys and documents.
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "first start" : "second start");
    // Both backends run at the same time, so the keys differ by directory and not by process.
    BackendProcess a(LaunchOptions().DataDir(first));
    BackendProcess b(LaunchOptions().DataDir(second));
    EXPECT_EQ(Status(a), SecurityStatus(true, false));
    if (start == 0) {
      first_key = KeyText(a);
      second_key = KeyText(b);
      first_id = a.PasteDocument("erstes");
      second_id = b.PasteDocument("zweites");
    }
    EXPECT_NE(first_key, second_key);
    EXPECT_EQ(KeyText(a), first_key);
    EXPECT_EQ(KeyText(b), second_key);
    EXPECT_EQ(Entry(first), first_key);
    EXPECT_EQ(Entry(second), second_key);
    EXPECT_EQ(Ok(a.Get("/api/documents/" + first_id))["text"], "erstes");
    EXPECT_EQ(Ok(b.Get("/api/documents/" + second_id))["text"], "zweites");
  }
}

// A key that does not fit is refused, and the key, the credential store entry and the data stay as
// they were.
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
  // Changes the sixth character to another base64 character, so the checksum no longer matches and
  // the text is refused as malformed, not as another key.
  typo[5] = typo[5] == 'x' ? 'y' : 'x';
  // A freshly generated key is well formed but does not open the data, which gives 409. A typo or
  // text that is not a key fails the format check, which gives 422.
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
    EXPECT_EQ(Entry(dir.path()), key);
    EXPECT_EQ(Ok(backend.Get("/api/documents/" + id))["text"], kLetter);
  }

  // With the store switched off, even the right key is refused with 503. Setting the switch to
  // null afterwards clears it.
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
            SecurityStatus(true, false));
}

// The credential store's entry replaced by another key, removed or garbled:
// the data waits, locked, for its key. No key is made over it, and nothing
// is written over the entry.
TEST(EncryptionApiTest, ALostKeyLocksTheDataUntilItIsRestored) {
  // change alters the credential store entry of a stopped backend's directory. has_key is what the
  // status must report afterwards: a replaced entry still holds a well-formed key, and the other
  // two hold none.
  struct Case {
    const char* name;
    std::function<void(SecretStore&)> change;
    bool has_key;
  };
  const Case cases[] = {
      {"replaced", [](SecretStore& store) { ASSERT_TRUE(store.Write("database-key", DataKey::Generate().Text()).ok()); },
       true},
      {"removed", [](SecretStore& store) { ASSERT_TRUE(store.Remove("database-key").ok()); }, false},
      {"garbled", [](SecretStore& store) { ASSERT_TRUE(store.Write("database-key", "garbage").ok()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new directory, so no case sees another case's key or data.
    const TempDataDir dir;
    std::string id, key;
    {
      BackendProcess first(LaunchOptions().DataDir(dir.path()));
      id = StoreLetter(first);
      key = KeyText(first);
    }
    // Runs only after the first backend has stopped.
    c.change(*KeyringOf(dir.path()));
    const std::optional<std::string> entry = KeyringOf(dir.path())->Read("database-key").value();
    BackendProcess backend(LaunchOptions().DataDir(dir.path()));
    // key_recovery_needed is true in all three cases.
    EXPECT_EQ(Status(backend), SecurityStatus(c.has_key, true));
    EXPECT_EQ(KeyringOf(dir.path())->Read("database-key").value(), entry);
    // Every data route, including GET on the key route, answers 423 with KEY_RECOVERY_REQUIRED
    // while the data is locked.
    for (const std::string& path : std::vector<std::string>{
             "/api/projects", "/api/projects/default/documents", "/api/documents/" + id,
             "/api/anonymization/restorability-check", "/api/security/key"}) {
      const Reply r = backend.Get(path);
      EXPECT_EQ(r.status, 423) << path;
      EXPECT_EQ(r.json()["error_code"], "KEY_RECOVERY_REQUIRED") << path;
    }
    const Reply paste = backend.Send("POST", "/api/documents/paste", Json{{"text", "neu"}});
    EXPECT_EQ(paste.json()["error_code"], "KEY_RECOVERY_REQUIRED");
    // Settings and the processing log stay readable while the data is locked.
    Ok(backend.Get("/api/settings"));
    Ok(backend.Get("/api/processing-log"));

    // Sending the original key unlocks the data and puts the key back into the credential store.
    EXPECT_EQ(Ok(backend.Send("POST", "/api/security/key", Json{{"key_base64", key}})),
              SecurityStatus(true, false));
    EXPECT_EQ(Ok(backend.Get("/api/documents/" + id))["text"], kLetter);
    EXPECT_EQ(Entry(dir.path()), key);
  }
}

// Someone who edits the file changes the key check. The key that opens the
// stored values is the data's key all the same, at the start and in a
// restore, which writes the check afresh.
TEST(EncryptionApiTest, AnAlteredKeyCheckDoesNotLockOutTheRightKey) {
  // The check is altered in both runs. The key is either left in the store or removed, so it has
  // to be sent in again.
  for (const bool entry_kept : {true, false}) {
    SCOPED_TRACE(entry_kept ? "the key still in the credential store" : "the key restored from its backup");
    const TempDataDir dir;
    std::string id, key;
    {
      BackendProcess first(LaunchOptions().DataDir(dir.path()));
      id = StoreLetter(first);
      key = KeyText(first);
    }
    if (!entry_kept) {
      ASSERT_TRUE(KeyringOf(dir.path())->Remove("database-key").ok());
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "tavrin.db").c_str(), &db), SQLITE_OK);
    // Writes 32 random bytes over every row of key_check while no backend is running.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE key_check SET value = randomblob(32)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    BackendProcess backend(LaunchOptions().DataDir(dir.path()));
    // Without the entry the data stays locked until the key is sent. The altered check does not
    // cause the right key to be refused.
    if (!entry_kept) {
      EXPECT_EQ(Status(backend), SecurityStatus(false, true));
      EXPECT_EQ(Ok(backend.Send("POST", "/api/security/key", Json{{"key_base64", key}})), SecurityStatus(true, false));
    }
    EXPECT_EQ(Status(backend), SecurityStatus(true, false));
    EXPECT_EQ(Ok(backend.Get("/api/documents/" + id))["text"], kLetter);
    // A restore writes the stored check again, as the value derived from the key.
    if (!entry_kept) {
      EXPECT_EQ(StoredBlobs(dir.path() / "tavrin.db", "SELECT value FROM key_check"),
                std::vector<std::string>{DataKey::FromText(key).value().check_value()});
    }
  }
}

// Deleting all data removes projects, documents, rules, profiles and queued crash reports. It
// keeps the language and crash-reporting settings, resets key_backup_done, leaves one log entry
// and replaces the key. While the credential store is unavailable it refuses and changes nothing.
TEST(EncryptionApiTest, DeletingAllDataEmptiesTheStoreAndChangesTheKey) {
  const TempDataDir dir;
  BackendProcess backend(
      LaunchOptions()
          .DataDir(dir.path())
          .Args({"--test-routes", "--test-switches", R"({"crash_reporting_available": true})"})
          );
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
  // Set to true so the reset at 963 can be seen.
  Ok(backend.Send("PUT", "/api/settings", Json{{"key_backup_done", "true"}}));
  Ok(backend.Send("PUT", "/api/settings", Json{{"ui_language", "de"}}));
  const std::string old_key = KeyText(backend);

  ASSERT_EQ(
      backend.Send("POST", "/__test/switches", Json{{"credential_store_unavailable", true}}).status,
      200);
  EXPECT_EQ(backend.PostEmpty("/api/security/delete-all-data").json()["error_code"],
            "CREDENTIAL_STORE_UNAVAILABLE");
  EXPECT_EQ(KeyText(backend), old_key);
  // Still two projects, the default one and the one created here.
  EXPECT_EQ(Ok(backend.Get("/api/projects")).size(), 2u) << "nothing was deleted";
  ASSERT_EQ(
      backend.Send("POST", "/__test/switches", Json{{"credential_store_unavailable", nullptr}})
          .status,
      200);

  // The reply is exactly {"deleted": true}.
  EXPECT_EQ(Ok(backend.PostEmpty("/api/security/delete-all-data")), (Json{{"deleted", true}}));
  const Json projects = Ok(backend.Get("/api/projects"));
  // Only the default project is left, with no mapping.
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
  // Only the deletion entry is left, with the counts shown.
  ASSERT_EQ(log["total"], 1);
  EXPECT_EQ(log["entries"][0]["operation"], "delete_all_data");
  EXPECT_EQ(log["entries"][0]["details"], (Json{{"documents", 1}, {"projects", 1}}));
  // The log still verifies after its earlier entries were removed.
  EXPECT_EQ(Ok(backend.Get("/api/processing-log/verify"))["status"], "ok");

  // The key has changed, and the credential store entry follows it.
  const std::string new_key = KeyText(backend);
  EXPECT_NE(new_key, old_key);
  EXPECT_EQ(Entry(dir.path()), new_key);
  EXPECT_EQ(Status(backend), SecurityStatus(true, false));
  // The old key fits an empty store again, as any key does.
  Ok(backend.Send("POST", "/api/security/key", Json{{"key_base64", old_key}}));
}

// With another key in the store the data is locked, yet deleting all data is allowed. It leaves an
// empty store that opens and a log that verifies.
TEST(EncryptionApiTest, DeletingAllDataIsTheWayOutOfALockedStore) {
  const TempDataDir dir;
  {
    BackendProcess first(LaunchOptions().DataDir(dir.path()));
    StoreLetter(first);
  }
  // Writes a freshly generated key over the entry while no backend runs, so the stored data no
  // longer opens.
  ASSERT_TRUE(KeyringOf(dir.path())->Write("database-key", DataKey::Generate().Text()).ok());
  BackendProcess backend(LaunchOptions().DataDir(dir.path()));
  ASSERT_EQ(Status(backend)["key_recovery_needed"], true);
  Ok(backend.PostEmpty("/api/security/delete-all-data"));
  EXPECT_EQ(Status(backend)["key_recovery_needed"], false);
  EXPECT_TRUE(Ok(backend.Get("/api/projects/default/documents")).empty());
  EXPECT_EQ(Ok(backend.Get("/api/processing-log/verify"))["status"], "ok");
}

// Taken over under a temporary name: what a takeover cut short left behind
// is made again.
TEST(EncryptionApiTest, AnEarlierPlainTextDatabaseIsSealedAndTakenOver) {
  // An earlier database of schema version 1 under its old file name, next to a partial takeover
  // file with junk content.
  const TempDataDir dir;
  std::ofstream(dir.path() / "tavrin.db.takeover") << "half a copy";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "devbackend.sqlite3").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, kPlainTextDatabase, nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);

  // Starting on this directory takes over the old file, and its rows read back through the API.
  BackendProcess backend(LaunchOptions().DataDir(dir.path()));
  EXPECT_EQ(Ok(backend.Get("/api/documents/doc-1"))["text"], "Hallo Paul Weber");
  EXPECT_EQ(Ok(backend.Get("/api/documents/doc-1/detections"))[0]["text"], "Paul Weber");
  EXPECT_EQ(Ok(backend.Get("/api/documents/doc-1/anonymized"))["anonymized_text"],
            "Hallo [PERSON_1]");
  // The old mapping entry still restores the placeholder.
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
  // The old data labels that person MANDANT, so the new placeholder is [MANDANT_1]. The old
  // [PERSON_1] appears at index 1 of the mapping, superseded by it.
  EXPECT_EQ(anonymized["anonymized_text"], "[MANDANT_1]");
  EXPECT_EQ(anonymized["mapping"][1]["placeholder"], "[PERSON_1]");
  EXPECT_EQ(anonymized["mapping"][1]["superseded_by"], "[MANDANT_1]");
  // After the takeover the old file and the leftover are both gone, and no file holds the name in
  // plain text.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "devbackend.sqlite3"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "tavrin.db.takeover"));
  EXPECT_EQ(FilesHolding(dir.path(), "Paul Weber"), std::vector<std::string>{});
  for (const std::string& sealed : StoredBlobs(dir.path() / "tavrin.db", "SELECT text FROM documents")) {
    // Every stored document text must be in the current sealed format.
    EXPECT_TRUE(DataKey::IsCurrentFormat(sealed)) << "sealed with AES-256-GCM";
  }
}

// A store of the first versions, which kept its texts in plain text, with a
// key file beside it and no entry for the directory in the credential
// store: nothing sealed is stored that the file's key could open, so the
// store is sealed under a key of its own and the file stays where it is (no
// key from the data directory ever seals new data; the file may be the
// only copy of some key).
TEST(EncryptionApiTest, AStoreOfTheFirstVersionsIsSealedUnderAKeyOfItsOwn) {
  const TempDataDir dir;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "devbackend.sqlite3").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, kPlainTextDatabase, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
  // A valid key in a database.key file next to the store.
  const DataKey file_key = DataKey::Generate();
  std::ofstream(dir.path() / "database.key") << file_key.Text();
  // Before the start there is no entry for this directory.
  ASSERT_FALSE(Entry(dir.path()));

  BackendProcess backend(LaunchOptions().DataDir(dir.path()));
  const std::optional<std::string> stored = Entry(dir.path());
  ASSERT_TRUE(stored) << "read with the Secret Service";
  // The backend makes a new key rather than taking the one from the file.
  EXPECT_NE(*stored, file_key.Text());
  EXPECT_EQ(KeyText(backend), *stored);
  // The key file is left in place with its content unchanged.
  EXPECT_EQ(ReadFile(dir.path() / "database.key"), file_key.Text());
  EXPECT_EQ(Ok(backend.Get("/api/documents/doc-1"))["text"], "Hallo Paul Weber");
  EXPECT_EQ(FilesHolding(dir.path(), "Paul Weber"), std::vector<std::string>{});
  const DataKey key = DataKey::FromText(*stored).value();
  for (const std::string& sealed : StoredBlobs(dir.path() / "tavrin.db", "SELECT text FROM documents")) {
    // Opened with the context string documents.text/doc-1. The stored key opens the text and the
    // file's key does not.
    EXPECT_TRUE(key.Open(sealed, "documents.text/doc-1")) << "sealed under the stored key";
    EXPECT_FALSE(file_key.Open(sealed, "documents.text/doc-1")) << "not under the file's";
  }
}

}  // namespace
}  // namespace devbackend::testing
