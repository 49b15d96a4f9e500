// What the files of the data directory hold: the store file alone holds
// every committed write, nothing removed stays readable in any file, the
// key is in the credential store and nowhere in the folder, a failed
// deletion keeps the old key, the files are the user's alone, and without a
// credential store nothing is stored that could not be protected.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "security/data_key.h"
#include "tests/backend_process.h"
#include "tests/key_safety.h"
#include "tests/private_keyring.h"
#include "tests/stored_data.h"

namespace devbackend::testing {
namespace {

std::vector<std::string> FileNames(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

unsigned Mode(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// The stored bytes of the columns `queries` read (each ended by `where`).
std::vector<std::string> Stored(const std::filesystem::path& data_dir, std::initializer_list<const char*> queries,
                                const std::string& where) {
  std::vector<std::string> all;
  for (const char* query : queries) {
    for (std::string& bytes : StoredBlobs(data_dir / "tavrin.db", std::string(query) + where)) {
      all.push_back(std::move(bytes));
    }
  }
  return all;
}

// The sealed values of a project's mapping and labels (`where` picks them),
// or with an empty `where` every sealed value of the store, as stored.
std::vector<std::string> SealedValues(const std::filesystem::path& data_dir, const std::string& where) {
  std::vector<std::string> values =
      Stored(data_dir, {"SELECT original_text FROM mapping_entries", "SELECT surface FROM entity_labels"}, where);
  if (where.empty()) {
    for (std::string& bytes : Stored(data_dir,
                                     {"SELECT text FROM documents", "SELECT text FROM detections",
                                      "SELECT anonymized_text FROM anonymizations"},
                                     "")) {
      values.push_back(std::move(bytes));
    }
  }
  return values;
}

// The lookup digests of those mapping values and labels.
std::vector<std::string> LookupDigests(const std::filesystem::path& data_dir, const std::string& where) {
  return Stored(data_dir, {"SELECT value_digest FROM mapping_entries", "SELECT surface_key FROM entity_labels"},
                where);
}

// Waits (up to 30 s) until `path` answers 200.
Reply AnswersWithin(const BackendProcess& b, const std::string& path) {
  Reply reply;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
    reply = b.Get(path);
    if (reply.status == 200) break;
  }
  return reply;
}

// The move to a new machine: after the backend was killed, a copy of
// tavrin.db alone opens, with the restored key, as the whole store.
TEST(StoreFilesTest, AfterAKillTheStoreFileAloneHoldsEverything) {
  const TempDataDir old_machine, new_machine;
  std::vector<std::string> ids;
  std::string key;
  {
    BackendProcess backend(LaunchOptions().DataDir(old_machine.path()));
    for (int i = 0; i < 3; ++i) ids.push_back(StoreLetter(backend));
    key = KeyText(backend);
    backend.Stop(SIGKILL);
  }
  EXPECT_EQ(FileNames(old_machine.path()), (std::vector<std::string>{"backend-stderr.log", "tavrin.db"}))
      << "no journal or log beside the store";
  std::filesystem::copy_file(old_machine.path() / "tavrin.db", new_machine.path() / "tavrin.db");

  BackendProcess moved(LaunchOptions().DataDir(new_machine.path()));
  ASSERT_EQ(Ok(moved.Get("/api/security/status"))["key_recovery_needed"], true);
  Ok(moved.Send("POST", "/api/security/key", Json{{"key_base64", key}}));
  EXPECT_EQ(Ok(moved.Get("/api/projects/default/documents")).size(), 3u);
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Ok(moved.Get("/api/documents/" + id))["text"], kLetter);
    EXPECT_EQ(Ok(moved.Get("/api/documents/" + id + "/anonymized"))["anonymized_text"],
              "Sehr geehrter [MANDANT_1], schreiben Sie an [EMAIL_1].");
  }
  EXPECT_EQ(Ok(moved.Send("POST", "/api/anonymization/deanonymize",
                          Json{{"project_id", "default"}, {"text", "[EMAIL_1]"}}))["restored_text"],
            "paul.weber@example.com");
}

// After a mapping destruction or the deletion of all data, no file of the
// data directory holds a byte of what was removed: not the sealed values,
// not their lookup digests; also when the backend is killed right after,
// and after a restart with further writes.
TEST(StoreFilesTest, NothingRemovedStaysInAnyFile) {
  struct Removal {
    const char* name;
    std::string where;  // the removed rows; empty: all of them
    std::function<void(const BackendProcess&, const std::string& project)> remove;
  };
  const Removal removals[] = {
      {"mapping destroyed", " WHERE project_id = 'P'",
       [](const BackendProcess& b, const std::string& project) {
         EXPECT_EQ(Ok(b.PostEmpty("/api/projects/" + project + "/mapping/destroy"))["placeholders_destroyed"], 2);
       }},
      {"all data deleted", "",
       [](const BackendProcess& b, const std::string&) { Ok(b.PostEmpty("/api/security/delete-all-data")); }},
  };
  for (const Removal& removal : removals) {
    for (int stop : {SIGTERM, SIGKILL}) {
      SCOPED_TRACE(std::string(removal.name) + (stop == SIGKILL ? ", then killed" : ", then stopped"));
      const TempDataDir dir;
      std::vector<std::string> removed;
      {
        BackendProcess backend(LaunchOptions().DataDir(dir.path()));
        const std::string project = Ok(backend.Send("POST", "/api/projects", Json{{"name", "Akte"}}))["id"];
        StoreLetter(backend, project);
        std::string where = removal.where;
        if (!where.empty()) where.replace(where.find("'P'"), 3, "'" + project + "'");
        removed = SealedValues(dir.path(), where);
        for (std::string& digest : LookupDigests(dir.path(), where)) removed.push_back(std::move(digest));
        ASSERT_GE(removed.size(), 6u);
        removal.remove(backend, project);
        const int status = backend.Stop(stop);
        if (stop == SIGTERM) {
          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
      }
      for (int round = 0; round < 2; ++round) {
        for (const std::string& bytes : removed) {
          EXPECT_EQ(FilesHolding(dir.path(), bytes), std::vector<std::string>{}) << "round " << round;
        }
        BackendProcess again(LaunchOptions().DataDir(dir.path()));
        again.PasteDocument("Noch ein Brief an Paul Weber.");
      }
    }
  }
}

// A deletion whose commit fails deletes nothing and rotates nothing: the old
// key stays in the credential store and opens the data, also after a crash.
TEST(StoreFilesTest, ADeletionWhoseCommitFailsKeepsTheOldKey) {
  const TempDataDir dir;
  std::string id, old_key;
  {
    BackendProcess backend(LaunchOptions().DataDir(dir.path()).Args({"--test-routes"}));
    id = StoreLetter(backend);
    old_key = KeyText(backend);
    Ok(backend.PostEmpty("/__test/fail-next-commit"));
    EXPECT_EQ(backend.PostEmpty("/api/security/delete-all-data").status, 500);
    EXPECT_EQ(KeyText(backend), old_key);
    EXPECT_EQ(Entry(dir.path()), old_key);
    EXPECT_EQ(Ok(backend.Get("/api/documents/" + id))["text"], kLetter);
    EXPECT_EQ(Ok(backend.Get("/api/processing-log/verify"))["status"], "ok") << "the log and its proof stay too";
    backend.Stop(SIGKILL);
  }
  BackendProcess backend(LaunchOptions().DataDir(dir.path()));
  EXPECT_EQ(Ok(backend.Get("/api/documents/" + id))["text"], kLetter);
  EXPECT_EQ(KeyText(backend), old_key);
  EXPECT_EQ(Ok(backend.Get("/api/processing-log/verify"))["status"], "ok");

  Ok(backend.PostEmpty("/api/security/delete-all-data"));
  const std::string new_key = KeyText(backend);
  EXPECT_NE(new_key, old_key);
  EXPECT_EQ(Entry(dir.path()), new_key);
}

// The store, its journal and the crash reports are the user's alone, also in
// a data directory that others may read, and also where an earlier version
// left them readable.
TEST(StoreFilesTest, TheFilesAreTheUsersAloneUnderAnOpenDirectory) {
  const TempDataDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const auto queue_report = [](const BackendProcess& b) {
    Ok(b.Send("POST", "/api/crash-reports",
              Json{{"frames", {{{"file", "/assets/a.js"}, {"line", 3}, {"function", "f"}}}}}));
  };
  const LaunchOptions options =
      LaunchOptions().DataDir(dir.path()).Args({"--test-switches", R"({"crash_reporting_available": true})"});
  const auto expect_owner_only = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(Mode(dir.path()), 0755u) << "the directory is the user's to set";
    EXPECT_EQ(Mode(dir.path() / "tavrin.db"), 0600u);
    EXPECT_EQ(Mode(dir.path() / "crash-reports"), 0700u);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "crash-reports")) {
      EXPECT_EQ(Mode(entry.path()), 0600u) << entry.path();
    }
  };
  {
    BackendProcess backend(options);
    StoreLetter(backend);
    Ok(backend.Send("PUT", "/api/settings", Json{{"crash_reporting_enabled", "true"}}));
    queue_report(backend);
  }
  expect_owner_only("as made");

  // As an earlier version left them: narrowed at the start, before any
  // report is written.
  ASSERT_EQ(chmod((dir.path() / "tavrin.db").c_str(), 0644), 0);
  ASSERT_EQ(chmod((dir.path() / "crash-reports").c_str(), 0755), 0);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "crash-reports")) {
    ASSERT_EQ(chmod(entry.path().c_str(), 0644), 0);
  }
  BackendProcess backend(options);
  expect_owner_only("as an earlier version left them, once started");
  queue_report(backend);
  expect_owner_only("after another report");
}

// No credential store answers (no session bus at all, or a store that
// refuses every call): the backend starts, holds no key and makes none, and
// the data routes say why, changing nothing. Once the store answers, the
// next request for the data finds the key.
TEST(StoreFilesTest, WithoutACredentialStoreNothingIsSealedAndTheDataWaits) {
  struct Case {
    const char* name;
    LaunchOptions options;
    std::function<void(const BackendProcess&)> repair;  // none: the store stays away
  };
  const Case cases[] = {
      {"no session bus", LaunchOptions().WithoutCredentialStore(), {}},
      {"a store that refuses",
       LaunchOptions().Args({"--test-routes", "--test-switches", R"({"credential_store_unavailable": true})"}),
       [](const BackendProcess& b) {
         Ok(b.Send("POST", "/__test/switches", Json{{"credential_store_unavailable", nullptr}}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDataDir dir;
    BackendProcess backend(LaunchOptions(c.options).DataDir(dir.path()));
    EXPECT_EQ(Ok(backend.Get("/api/security/status")),
              (Json{{"has_key", false}, {"key_recovery_needed", false}, {"credential_store_unavailable", true}}));
    for (const Reply& refused :
         {backend.Get("/api/projects"), backend.Send("POST", "/api/documents/paste", Json{{"text", "Paul Weber"}}),
          backend.Get("/api/security/key"), backend.PostEmpty("/api/security/delete-all-data"),
          backend.Send("POST", "/api/security/key", Json{{"key_base64", DataKey::Generate().Text()}})}) {
      EXPECT_EQ(refused.status, 503) << refused.body;
      EXPECT_EQ(refused.json()["error_code"], "CREDENTIAL_STORE_UNAVAILABLE");
    }
    Ok(backend.Get("/api/settings"));
    EXPECT_EQ(StoredBlobs(dir.path() / "tavrin.db", "SELECT text FROM documents"), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "database.key"));
    if (!c.repair) continue;

    c.repair(backend);
    EXPECT_EQ(AnswersWithin(backend, "/api/projects").status, 200);
    const std::string id = backend.PasteDocument("Paul Weber");
    EXPECT_EQ(Entry(dir.path()), KeyText(backend));
    EXPECT_EQ(Ok(backend.Get("/api/documents/" + id))["text"], "Paul Weber");
  }
}

// A store the previous version wrote (XChaCha20-Poly1305, its key in
// "database.key"; tests/fixtures/ holds its dump and key, made by that
// version's binary): its key moves into the credential store, or is
// restored later, and then every value opens and is sealed afresh with
// AES-256-GCM, leaving none of the old ciphertexts in any file.
TEST(StoreFilesTest, AStoreOfThePreviousVersionOpensAndIsSealedAfresh) {
  const std::string dump = ReadFile(std::filesystem::path(TAVRIN_DEVBACKEND_FIXTURES) / "xchacha_store.sql");
  const std::string key = ReadFile(std::filesystem::path(TAVRIN_DEVBACKEND_FIXTURES) / "xchacha_store.key");
  ASSERT_FALSE(dump.empty());
  ASSERT_EQ(key.size(), 48u);
  for (const bool key_file_beside : {true, false}) {
    SCOPED_TRACE(key_file_beside ? "its key file beside it" : "its key restored later");
    const TempDataDir dir;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "tavrin.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, dump.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    const std::vector<std::string> old_seals = SealedValues(dir.path(), "");
    ASSERT_GE(old_seals.size(), 6u);
    if (key_file_beside) std::ofstream(dir.path() / "database.key") << key;

    BackendProcess backend(LaunchOptions().DataDir(dir.path()));
    EXPECT_EQ(Ok(backend.Get("/api/security/status"))["key_recovery_needed"], !key_file_beside);
    if (!key_file_beside) Ok(backend.Send("POST", "/api/security/key", Json{{"key_base64", key}}));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "database.key"));
    EXPECT_EQ(Entry(dir.path()), key);

    const Json documents = Ok(backend.Get("/api/projects/default/documents"));
    ASSERT_EQ(documents.size(), 1u);
    const std::string id = documents[0]["id"];
    EXPECT_EQ(Ok(backend.Get("/api/documents/" + id))["text"], kLetter);
    EXPECT_EQ(Ok(backend.Get("/api/documents/" + id + "/detections")).size(), 2u);
    EXPECT_EQ(Ok(backend.Get("/api/documents/" + id + "/anonymized"))["anonymized_text"],
              "Sehr geehrter [MANDANT_1], schreiben Sie an [EMAIL_1].");
    EXPECT_EQ(Ok(backend.Get("/api/projects/default/entity-labels"))["overrides"][0]["surface"], "Paul Weber");
    EXPECT_EQ(Ok(backend.Send("POST", "/api/anonymization/deanonymize",
                              Json{{"project_id", "default"}, {"text", "[MANDANT_1], [EMAIL_1]"}}))["restored_text"],
              "Paul Weber, paul.weber@example.com");

    const std::vector<std::string> new_seals = SealedValues(dir.path(), "");
    EXPECT_EQ(new_seals.size(), old_seals.size());
    for (const std::string& sealed : new_seals) EXPECT_TRUE(DataKey::IsCurrentFormat(sealed));
    for (const std::string& sealed : old_seals) {
      EXPECT_EQ(FilesHolding(dir.path(), sealed), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace devbackend::testing
