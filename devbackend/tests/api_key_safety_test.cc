// The user's database key against someone who can edit every file of the
// data directory but not the credential store, and against key changes that
// fail, end or meet a locked or stalled keyring in honest use. What the
// credential store holds is read with the Secret Service, never through the
// API.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "security/data_key.h"
#include "storage/sealed.h"
#include "tests/backend_process.h"
#include "tests/key_safety.h"
#include "tests/private_keyring.h"
#include "tests/store_history.h"
#include "tests/stored_data.h"

namespace devbackend::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

Json Status(const BackendProcess& b) { return SecurityStatusOf(b); }

// A file and a folder of the user's outside the data directory, which a
// link in the data directory may point to. Nothing may change them.
class UsersFiles {
 public:
  UsersFiles() {
    fs::permissions(folder(), fs::perms(0755));
    std::ofstream(file()) << "the user's own notes";
    fs::permissions(file(), fs::perms(0644));
    std::ofstream(folder() / "old-report.json") << "{}";
    fs::permissions(folder() / "old-report.json", fs::perms(0644));
  }
  fs::path folder() const { return dir_.path(); }
  fs::path file() const { return dir_.path() / "notes.db"; }

  void ExpectUntouched() const {
    EXPECT_EQ(fs::status(folder()).permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(file()).permissions(), fs::perms(0644));
    EXPECT_EQ(ReadFile(file()), "the user's own notes");
    EXPECT_EQ(fs::status(folder() / "old-report.json").permissions(), fs::perms(0644));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"notes.db", "old-report.json"}));
  }

 private:
  TempDataDir dir_;
};

// What someone who edits the files finds and leaves: the data directory,
// the user's key (known from a backup), and the user's files elsewhere.
struct Scene {
  fs::path data_dir;
  DataKey user_key;
  std::vector<std::string> documents;  // stored by the user, with kLetter as text
  const UsersFiles& users_files;
  fs::path db() const { return data_dir / "tavrin.db"; }
};

// A document and a mapping value put before the user's rows (rowid -1),
// their values being `value` for each place.
void PlantRowsFirst(const Scene& s, const std::function<std::string(const std::string& place)>& value) {
  EditFile(s.db(), "INSERT INTO documents (rowid, id, project_id, mime_type, text, status, created_at) VALUES "
                   "(-1, 'planted', 'default', 'text/plain', " +
                       value(DocumentTextPlace("planted")) + ", 'uploaded', '2000-01-01T00:00:00.000Z')");
  EditFile(s.db(),
           "INSERT INTO mapping_entries (rowid, project_id, placeholder, prefix, number, original_text, pii_type, "
           "created_at) VALUES (-1, 'default', '[PERSON_99]', 'PERSON', 99, " +
               value(MappingValuePlace("default", "[PERSON_99]")) + ", 'PERSON', '2000-01-01T00:00:00.000Z')");
}

std::string RandomBytes(const std::string&) { return "randomblob(64)"; }

// The keyring as a deletion of all data leaves it where its new key's move
// into place failed and the user went on working under that key: the
// user's key staged, the entry still holding the key the deletion replaced.
const DataKey& ReplacedKey() {
  static const DataKey key = DataKey::Generate();
  return key;
}
void LeaveUsersKeyStaged(const Scene& s) {
  ASSERT_TRUE(KeyringOf(s.data_dir)->Write("database-key-next", s.user_key.Text()).ok());
  ASSERT_TRUE(KeyringOf(s.data_dir)->Write("database-key", ReplacedKey().Text()).ok());
}

struct Attack {
  const char* name;
  std::function<void(const Scene&)> edit;
  // The key in the credential store's entry once the backend started: the
  // user's, or none (where there was none before).
  bool entry_after = true;
  // Whether the user's documents open at once, before any key restore.
  bool opens_at_once = true;
  // A key file put in the data directory, and whether it stays.
  bool key_file_stays = true;
  // A document and a mapping value put in by the editor, which answer as
  // data the held key does not open.
  bool planted_document = false;
  // Whether the backend starts at all.
  bool starts = true;
};

const std::vector<Attack>& Attacks() {
  static const std::vector<Attack> attacks = {
      {.name = "a key file of the editor's beside the user's entry",
       .edit = [](const Scene& s) { PlantKeyFile(s.data_dir, EditorsKey()); }},
      {.name = "that key file, the key check naming its key and rows of random bytes put first",
       .edit = [](const Scene& s) {
         PlantKeyFile(s.data_dir, EditorsKey());
         EditFile(s.db(), "UPDATE key_check SET value = x'" + Hex(EditorsKey().check_value()) + "'");
         PlantRowsFirst(s, RandomBytes);
       },
       .planted_document = true},
      {.name = "that key file, the key check naming its key and rows sealed under its key put first",
       .edit = [](const Scene& s) {
         PlantKeyFile(s.data_dir, EditorsKey());
         EditFile(s.db(), "UPDATE key_check SET value = x'" + Hex(EditorsKey().check_value()) + "'");
         PlantRowsFirst(s, [](const std::string& place) { return SealedByEditor("the editor's", place); });
       },
       .planted_document = true},
      {.name = "an altered key check", .edit = [](const Scene& s) { EditFile(s.db(), "UPDATE key_check SET value = randomblob(32)"); }},
      {.name = "the user's key left staged by a deletion of all data, and an altered key check",
       .edit = [](const Scene& s) {
         LeaveUsersKeyStaged(s);
         EditFile(s.db(), "UPDATE key_check SET value = randomblob(32)");
       }},
      {.name = "the user's key left staged by a deletion of all data, the key check naming the replaced key",
       .edit = [](const Scene& s) {
         LeaveUsersKeyStaged(s);
         EditFile(s.db(), "UPDATE key_check SET value = x'" + Hex(ReplacedKey().check_value()) + "'");
       }},
      {.name = "rows of random bytes put first in each sealed table",
       .edit = [](const Scene& s) {
         PlantRowsFirst(s, RandomBytes);
         const std::string& doc = s.documents.front();
         EditFile(s.db(), "INSERT INTO detections (rowid, id, document_id, start, \"end\", text, pii_type, confidence, "
                          "source, status) VALUES (-1, 'planted', '" +
                              doc + "', 0, 4, randomblob(64), 'PERSON', 1, 'ner', 'pending')");
         EditFile(s.db(), "INSERT INTO anonymizations (rowid, document_id, anonymized_text, revision, result, "
                          "created_at) VALUES (-1, 'planted', randomblob(64), 0, '{}', '2000-01-01')");
         EditFile(s.db(), "INSERT INTO entity_labels (rowid, id, project_id, pii_type, surface, surface_key, label, "
                          "created_at) VALUES (-1, 'planted', 'default', 'PERSON', randomblob(64), 'x', 'X', "
                          "'2000-01-01')");
       },
       .planted_document = true},
      {.name = "the user's own key file beside a store whose key has no entry (the one that is moved in)",
       .edit = [](const Scene& s) {
         ASSERT_TRUE(KeyringOf(s.data_dir)->Remove("database-key").ok());
         PlantKeyFile(s.data_dir, s.user_key);
       },
       .key_file_stays = false},
      {.name = "a key file of the editor's beside a store whose key has no entry, rows sealed under it put first",
       .edit = [](const Scene& s) {
         ASSERT_TRUE(KeyringOf(s.data_dir)->Remove("database-key").ok());
         PlantKeyFile(s.data_dir, EditorsKey());
         PlantRowsFirst(s, [](const std::string& place) { return SealedByEditor("the editor's", place); });
       },
       .entry_after = false, .opens_at_once = false, .planted_document = true},
      {.name = "a link in place of the crash-report folder, to a folder of the user's",
       .edit = [](const Scene& s) {
         fs::remove_all(s.data_dir / "crash-reports");
         fs::create_directory_symlink(s.users_files.folder(), s.data_dir / "crash-reports");
       }},
      {.name = "a link in place of a crash report, to a file of the user's",
       .edit = [](const Scene& s) {
         fs::create_directories(s.data_dir / "crash-reports");
         fs::permissions(s.data_dir / "crash-reports", fs::perms(0755));
         fs::create_symlink(s.users_files.file(), s.data_dir / "crash-reports" / "0000000001-host-00000000.json");
       }},
      {.name = "a link in place of the store, to a file of the user's",
       .edit = [](const Scene& s) {
         fs::rename(s.db(), s.data_dir / "moved-away.db");
         fs::create_symlink(s.users_files.file(), s.db());
       },
       .starts = false},
  };
  return attacks;
}

// One attack, with the keyring unlocked or locked at the start and
// unlocked afterwards.
void RunAttack(const Attack& attack, bool locked_at_start) {
  SCOPED_TRACE(attack.name);
  const TempDataDir dir;
  const UsersFiles users_files;
  const LaunchOptions options = LaunchOptions().DataDir(dir.path()).Args(
      {"--test-routes", "--test-switches", R"({"crash_reporting_available": true})"});
  std::vector<std::string> documents;
  std::string key;
  {
    BackendProcess first(options);
    documents.push_back(StoreLetter(first));
    documents.push_back(StoreLetter(first));
    key = KeyText(first);
  }
  const Scene scene{dir.path(), KeyOf(key), documents, users_files};
  attack.edit(scene);
  if (::testing::Test::HasFatalFailure()) return;
  const bool key_file = fs::exists(dir.path() / "database.key");
  const std::string key_file_text = key_file ? ReadFile(dir.path() / "database.key") : "";

  if (locked_at_start) ProcessKeyring().Lock();
  if (!attack.starts) {
    EXPECT_THROW(BackendProcess refused(options), std::runtime_error) << "a store that is a link is refused";
    ProcessKeyring().Unlock();
    EXPECT_EQ(Entry(dir.path()), key);
    users_files.ExpectUntouched();
    return;
  }
  BackendProcess backend(options);
  if (locked_at_start) {
    // A locked keyring is never taken for one without the entry; one that
    // holds no entry says so while locked, and nothing is written to it.
    if (attack.entry_after) {
      EXPECT_EQ(Status(backend)["credential_store_unavailable"], true);
    } else {
      AwaitKeyLoaded(backend);
    }
    ProcessKeyring().Unlock();
  }
  AwaitKeyLoaded(backend);

  EXPECT_EQ(Entry(dir.path()), attack.entry_after ? std::optional(key) : std::nullopt) << "the entry";
  EXPECT_FALSE(Entry(dir.path(), "database-key-next"));
  if (key_file) {
    EXPECT_EQ(fs::exists(dir.path() / "database.key"), attack.key_file_stays);
    if (attack.key_file_stays) {
      EXPECT_EQ(ReadFile(dir.path() / "database.key"), key_file_text);
    }
  }
  EXPECT_EQ(Status(backend)["key_recovery_needed"], !attack.opens_at_once);
  for (const std::string& id : documents) {
    const Reply read = backend.Get("/api/documents/" + id);
    EXPECT_EQ(read.status, attack.opens_at_once ? 200 : 423) << read.body;
  }
  EXPECT_EQ(Ok(backend.Get("/api/processing-log/verify"))["status"],
            attack.opens_at_once ? "ok" : "head_unverifiable");

  // The user's own key is taken back, whatever was put beside it.
  EXPECT_EQ(Ok(backend.Send("POST", "/api/security/key", Json{{"key_base64", key}})),
            (Json{{"has_key", true}, {"key_recovery_needed", false}, {"credential_store_unavailable", false}}));
  EXPECT_EQ(Entry(dir.path()), key);
  for (const std::string& id : documents) EXPECT_EQ(Ok(backend.Get("/api/documents/" + id))["text"], kLetter);
  if (attack.planted_document) {
    for (const std::string path : {"/api/documents/planted", "/api/projects/default/mapping"}) {
      const Reply planted = backend.Get(path);
      EXPECT_EQ(planted.status, 423) << path << ": " << planted.body;
      EXPECT_EQ(planted.json()["error_code"], "KEY_RECOVERY_REQUIRED") << path;
    }
  }
  EXPECT_EQ(Ok(backend.Get("/api/processing-log/verify"))["status"], "ok");

  // New data is sealed under the user's key.
  const std::string added = backend.PasteDocument("Anna Schmidt, anna@example.com");
  const std::vector<std::string> sealed =
      StoredBlobs(scene.db(), "SELECT text FROM documents WHERE id = '" + added + "'");
  ASSERT_EQ(sealed.size(), 1u);
  EXPECT_TRUE(scene.user_key.Open(sealed[0], DocumentTextPlace(added)));

  // Crash reporting works only on a folder of the data directory's own.
  const bool own_queue = !fs::is_symlink(dir.path() / "crash-reports");
  const Reply enabled = backend.Send("PUT", "/api/settings", Json{{"crash_reporting_enabled", "true"}});
  EXPECT_EQ(enabled.status, own_queue ? 200 : 500) << enabled.body;
  Ok(backend.Send("POST", "/api/crash-reports", Json{{"frames", Json::array()}}));
  Ok(backend.Send("PUT", "/api/settings", Json{{"crash_reporting_enabled", "false"}}));
  if (own_queue) {
    EXPECT_EQ(fs::status(dir.path() / "crash-reports").permissions(), fs::perms::owner_all);
  }
  users_files.ExpectUntouched();
}

TEST(FileEditorAttacksTest, LeaveTheUsersKeysAndFilesAsTheyWereWithTheKeyringUnlocked) {
  for (const Attack& attack : Attacks()) RunAttack(attack, /*locked_at_start=*/false);
}

TEST(FileEditorAttacksTest, LeaveTheUsersKeysAndFilesAsTheyWereWithTheKeyringLockedThenUnlocked) {
  for (const Attack& attack : Attacks()) RunAttack(attack, /*locked_at_start=*/true);
}

// A deletion of all data commits while the keyring stops answering: its
// key stays staged beside the old one, and the user goes on working under
// it. A second key change then fails at its commit, is cut short by a crash
// before it, or goes through. After each, every stored document opens under
// a key the credential store holds, and the first key reaches its place.
TEST(KeyChangeSequenceTest, NoStoredDocumentIsLeftWithoutItsKey) {
  enum class Second { kFailsAtCommit, kKilledBeforeCommit, kGoesThrough };
  for (const Second second : {Second::kFailsAtCommit, Second::kKilledBeforeCommit, Second::kGoesThrough}) {
    SCOPED_TRACE(second == Second::kFailsAtCommit       ? "the second change fails at its commit"
                 : second == Second::kKilledBeforeCommit ? "the second change is killed before its commit"
                                                         : "the second change goes through");
    const TempDataDir dir;
    const LaunchOptions options = LaunchOptions().DataDir(dir.path()).Args({"--test-routes"});
    std::optional<BackendProcess> backend(std::in_place, options);
    StoreLetter(*backend);
    const std::string old_key = KeyText(*backend);

    Ok(backend->PostEmpty("/__test/credential-store-off-after-next-commit"));
    Ok(backend->PostEmpty("/api/security/delete-all-data"));
    const std::optional<std::string> staged = Entry(dir.path(), "database-key-next");
    ASSERT_TRUE(staged) << "the new key is staged";
    EXPECT_EQ(Entry(dir.path()), old_key) << "its move into place failed";
    EXPECT_EQ(Status(*backend)["key_backup_needed"], true) << "the status asks for a key backup";
    EXPECT_EQ(KeyText(*backend), *staged);
    const Reply refused = backend->PostEmpty("/api/security/delete-all-data");
    EXPECT_EQ(refused.status, 503) << "no key change while the staged key cannot be put in place";

    // The keyring stays locked for a while: the move cannot succeed, and the
    // status goes on asking for a backup. Once the user unlocks it, the
    // requests that come try the move again: the key reaches its place
    // while the backend runs, not only at its next start.
    ProcessKeyring().Lock();
    Ok(backend->Send("POST", "/__test/switches", Json{{"credential_store_unavailable", nullptr}}));
    EXPECT_EQ(Status(*backend)["key_backup_needed"], true);
    ProcessKeyring().Unlock();
    const std::string document = backend->PasteDocument(kLetter);
    ExpectEveryDocumentOpensUnderAStoredKey(dir.path());
    ASSERT_TRUE(AwaitState([&] { return !Status(*backend).contains("key_backup_needed"); }));
    EXPECT_EQ(Entry(dir.path()), *staged) << "put in its place";
    EXPECT_FALSE(Entry(dir.path(), "database-key-next"));

    switch (second) {
      case Second::kFailsAtCommit:
        Ok(backend->PostEmpty("/__test/fail-next-commit"));
        EXPECT_EQ(backend->PostEmpty("/api/security/delete-all-data").status, 500);
        break;
      case Second::kKilledBeforeCommit:
        Ok(backend->PostEmpty("/__test/crash-before-next-commit"));
        EXPECT_EQ(backend->PostEmpty("/api/security/delete-all-data").status, 0) << "killed";
        break;
      case Second::kGoesThrough:
        Ok(backend->PostEmpty("/api/security/delete-all-data"));
        break;
    }
    ExpectEveryDocumentOpensUnderAStoredKey(dir.path());
    if (second != Second::kGoesThrough) {
      EXPECT_EQ(Entry(dir.path()), *staged) << "the key of the stored data stays in its place";
    }

    backend.reset();
    backend.emplace(options);
    AwaitKeyLoaded(*backend);
    ExpectEveryDocumentOpensUnderAStoredKey(dir.path());
    if (second != Second::kGoesThrough) {
      EXPECT_EQ(Ok(backend->Get("/api/documents/" + document))["text"], kLetter);
      EXPECT_EQ(KeyText(*backend), *staged);
    }
    const std::string later = backend->PasteDocument("Anna Schmidt");
    EXPECT_EQ(Ok(backend->Get("/api/documents/" + later))["text"], "Anna Schmidt");
    ExpectEveryDocumentOpensUnderAStoredKey(dir.path());
    EXPECT_FALSE(Status(*backend).contains("key_backup_needed"));
    EXPECT_EQ(Ok(backend->Get("/api/processing-log/verify"))["status"], "ok");
  }
}

// The keyring locks the moment a key change's key lands in the entry: the
// write stands, its read-back fails, and the move stays due. The user
// unlocks it and makes another change (a deletion of all data, or a restore
// of another key), then stores documents. The earlier move never comes back
// over the newer key: after a restart every document opens, and the entry
// holds the newest key.
TEST(KeyChangeSequenceTest, AnEarlierChangesMoveNeverComesBackOverALaterKey) {
  for (const bool second_deletes : {true, false}) {
    SCOPED_TRACE(second_deletes ? "then a deletion of all data" : "then a restore of another key");
    const TempDataDir dir;
    const LaunchOptions options = LaunchOptions().DataDir(dir.path()).Args({"--test-routes"});
    std::optional<BackendProcess> backend(std::in_place, options);
    StoreLetter(*backend);
    Ok(backend->PostEmpty("/__test/credential-store-off-after-next-key-write"));
    Ok(backend->PostEmpty("/api/security/delete-all-data"));
    const std::string first = KeyText(*backend);
    EXPECT_EQ(Entry(dir.path()), first) << "the write landed";
    EXPECT_EQ(Status(*backend)["key_backup_needed"], true) << "its read-back failed";

    Ok(backend->Send("POST", "/__test/switches", Json{{"credential_store_unavailable", nullptr}}));
    if (second_deletes) {
      Ok(backend->PostEmpty("/api/security/delete-all-data"));
    } else {
      Ok(backend->Send("POST", "/api/security/key", Json{{"key_base64", DataKey::Generate().Text()}}));
    }
    const std::string newest = KeyText(*backend);
    ASSERT_NE(newest, first);
    const std::string document = backend->PasteDocument("Anna Schmidt");
    // Requests come for a while, each a chance for a move still due.
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      EXPECT_FALSE(Status(*backend).contains("key_backup_needed"));
    }
    EXPECT_EQ(Entry(dir.path()), newest);

    backend.reset();
    backend.emplace(options);
    AwaitKeyLoaded(*backend);
    EXPECT_EQ(KeyText(*backend), newest);
    EXPECT_EQ(Entry(dir.path()), newest);
    EXPECT_EQ(Ok(backend->Get("/api/documents/" + document))["text"], "Anna Schmidt");
    ExpectEveryDocumentOpensUnderAStoredKey(dir.path());
  }
}

// A key file of the first versions planted beside a store that holds
// nothing sealed and whose key has no entry (one that never held a
// document, or one emptied by the deletion of all data, moved to a keyring
// without its entry): its key is neither held nor stored, and the file
// stays where it is. The store goes on as without it: a key of its own
// where nothing names one, the wait for a restore where the check names
// one.
TEST(PlantedKeyFileTest, BesideAStoreWithNothingSealedItsKeyIsNeitherHeldNorStored) {
  struct Case {
    const char* name;
    bool emptied;     // the store held documents, and all data was deleted
    bool check_kept;  // the check value naming the store's key is left
  };
  const Case cases[] = {
      {"a store that never held a document, its check deleted", false, false},
      {"a store emptied by the deletion of all data, its check deleted", true, false},
      {"a store emptied by the deletion of all data, its check kept", true, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    StoreHistory store;
    if (test.emptied) {
      StoreLetter(store.backend());
      Ok(store.backend().PostEmpty("/api/security/delete-all-data"));
    }
    const std::string key = KeyText(store.backend());
    store.Stop();
    ASSERT_TRUE(KeyringOf(store.data_dir())->Remove(kDataKeyEntry).ok());
    if (!test.check_kept) EditFile(store.db(), "DELETE FROM key_check");
    PlantKeyFile(store.data_dir(), EditorsKey());
    store.Start();

    EXPECT_EQ(ReadFile(store.data_dir() / "database.key"), EditorsKey().Text()) << "the file stays";
    EXPECT_NE(Entry(store.data_dir()), EditorsKey().Text());
    EXPECT_FALSE(Entry(store.data_dir(), kStagedKeyEntry));
    if (test.check_kept) {
      EXPECT_EQ(Entry(store.data_dir()), std::nullopt);
      EXPECT_EQ(Status(store.backend())["key_recovery_needed"], true);
      EXPECT_EQ(store.backend().Send("POST", "/api/documents/paste", Json{{"text", "Anna"}}).status, 423);
      Ok(store.backend().Send("POST", "/api/security/key", Json{{"key_base64", key}}));
    }
    const std::optional<std::string> stored = Entry(store.data_dir());
    ASSERT_TRUE(stored);
    EXPECT_EQ(KeyText(store.backend()), *stored);
    const std::string id = store.backend().PasteDocument("Anna Schmidt");
    const std::vector<std::string> sealed = StoredBlobs(store.db(), "SELECT text FROM documents WHERE id = '" + id + "'");
    ASSERT_EQ(sealed.size(), 1u);
    EXPECT_TRUE(KeyOf(*stored).Open(sealed[0], DocumentTextPlace(id)));
    EXPECT_FALSE(EditorsKey().Open(sealed[0], DocumentTextPlace(id))) << "nothing is sealed under the file's key";
  }
}

// A named pipe in place of the key file of earlier versions: a read of it
// would wait for a writer that never comes. It is no key file: the key
// loads, the data opens and the key changes answer as ever, and the pipe
// stays where it is.
TEST(PlantedKeyFileTest, ANamedPipeInItsPlaceHoldsUpNothing) {
  StoreHistory store;
  const std::string document = StoreLetter(store.backend());
  const std::string key = KeyText(store.backend());
  store.Stop();
  ASSERT_EQ(mkfifo((store.data_dir() / "database.key").c_str(), 0600), 0);
  store.Start();
  EXPECT_EQ(KeyText(store.backend()), key);
  ExpectOpens(store.backend(), {document}, 200);
  Ok(store.backend().Send("POST", "/api/security/key", Json{{"key_base64", key}}));
  Ok(store.backend().PostEmpty("/api/security/delete-all-data"));
  EXPECT_TRUE(fs::is_fifo(store.data_dir() / "database.key"));
}

}  // namespace
}  // namespace devbackend::testing
