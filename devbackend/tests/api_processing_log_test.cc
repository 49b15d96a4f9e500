// The processing log over HTTP: what the operations record, the chain's
// verification against edits of the database file, paging and filters, and
// the exports.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/ids.h"
#include "storage/database.h"
#include "tests/backend_process.h"
#include "tests/key_safety.h"
#include "tests/log_forgery.h"
#include "tests/pdf_text.h"
#include "tests/private_keyring.h"
#include "tests/stored_data.h"

namespace devbackend::testing {
namespace {

namespace fs = std::filesystem;

// Fixture for one backend process per test, on a temporary data directory. Tests restart it with
// Start, change data_ to move it to another directory, and reach its log through the helpers
// below.
class ProcessingLogApiTest : public ::testing::Test {
 protected:
  // Every test begins with a running backend on an empty data directory, so the log starts with no
  // entries.
  ProcessingLogApiTest() { Start(); }

  // (Re)starts the backend on the data directory, with the test process's
  // private credential store unless `credential_store` is false.
  void Start(bool credential_store = true) {
    // The previous process is destroyed before the new one is launched, so two backends never run
    // on the same data directory.
    backend_.reset();
    LaunchOptions options;
    // The same flags are passed on every start, so a restart within a test runs with the same test
    // routes and switches as the first launch.
    options.DataDir(data_).Args(
        {"--test-routes", "--test-switches", R"({"crash_reporting_available": true})"});
    if (!credential_store) options.WithoutCredentialStore();
    backend_.emplace(options);
  }
  // Built from data_ on each call, so after a test points data_ at another directory this names
  // the database file there.
  fs::path DatabaseFile() const { return data_ / "tavrin.db"; }

  // EXPECT_EQ does not stop the test on a non-200 status; the body is parsed anyway and the
  // failure message shows it.
  Json Ok(const Reply& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
  // GET and DELETE go out without a body; any other method sends `body`, which is an empty JSON
  // object by default.
  Json Call(const std::string& method, const std::string& path, const Json& body = Json::object()) {
    if (method == "GET") return Ok(backend_->Get(path));
    if (method == "DELETE") return Ok(backend_->Delete(path));
    return Ok(backend_->Send(method, path, body));
  }
  // Operations of the whole log, oldest first.
  std::vector<std::string> Operations() {
    // The API lists entries newest first, and 500 is the largest accepted limit. Inserting each
    // entry at the front reverses the page to oldest first. A log longer than 500 entries would
    // yield only its newest 500 here.
    const Json page = Call("GET", "/api/processing-log?limit=500");
    std::vector<std::string> out;
    for (const Json& e : page["entries"])
      out.insert(out.begin(), e["operation"].get<std::string>());
    return out;
  }
  // Only the status is kept, so a test that needs the reason or first_broken_seq calls the route
  // itself.
  std::string Verify() { return Call("GET", "/api/processing-log/verify")["status"]; }

  void PasteDocumentIntoDefault() {
    Call("POST", "/api/documents/paste", Json{{"text", "anna@example.com"}});
  }

  // One of each kind of operation a user performs.
  void WorkAWhile() {
    // The order of these calls is the order of the operation list expected in
    // EveryOperationIsRecordedAndTheChainVerifies, so a change here must change that list too.
    const std::string project = Call("POST", "/api/projects", Json{{"name", "Akte Weber"}})["id"];
    const std::string doc =
        Call("POST", "/api/documents/paste",
             Json{{"text", "Paul Weber, anna@example.com"}, {"project_id", project}})["id"];
    // Only the status is checked here; the detection is needed so the anonymization below has
    // something to replace.
    EXPECT_EQ(backend_->PostEmpty("/api/documents/" + doc + "/detect").status, 200);
    const Json anonymized = Call("POST", "/api/documents/" + doc + "/anonymize");
    EXPECT_EQ(backend_->Get("/api/documents/" + doc + "/export?format=txt").status, 200);
    // The anonymized text is sent back through the same project so its mapping turns the
    // placeholders back into values.
    Call("POST", "/api/anonymization/deanonymize",
         Json{{"project_id", project}, {"text", anonymized["anonymized_text"]}});
    EXPECT_EQ(backend_->Get("/api/projects/" + project + "/mapping/export?format=csv").status, 200);
    const std::string rule =
        Call("POST", "/api/rules", Json{{"term", "Kanzlei"}, {"kind", "never_flag"}})["id"];
    Call("PATCH", "/api/rules/" + rule, Json{{"enabled", false}});
    EXPECT_EQ(backend_->Get("/api/rules/export?lang=de").status, 200);
    // The first row repeats the term of the rule created above and the second is new. The log's
    // details count them as one skipped and one imported.
    EXPECT_EQ(backend_->Upload("/api/rules/import", {{"file", "term;kind\nKanzlei;never_flag\nAcme;never_flag\n",
                                                      "rules.csv", "text/csv"}})
                  .status,
              200);
    const Json profile_body{{"name", "Kanzlei"},         {"pii_types", {"PERSON"}},
                            {"threshold", 0.6},          {"detection_language", "de"},
                            {"detection_depth", "fast"}, {"rule_ids", {rule}}};
    const std::string profile = Call("POST", "/api/profiles", profile_body)["id"];
    Call("PATCH", "/api/profiles/" + profile, Json{{"name", "Kanzlei 2"}});
    // This apply and the preset apply below both record profile_applied, which is why that
    // operation appears twice in the expected list.
    Call("POST", "/api/profiles/" + profile + "/apply");
    Call("POST", "/api/profiles/apply-preset",
         Json{{"pii_types", {"EMAIL"}},
              {"threshold", 0.5},
              {"detection_language", "both"},
              {"detection_depth", "thorough"}});
    Call("DELETE", "/api/profiles/" + profile);
    Call("DELETE", "/api/rules/" + rule);
    // Enabling and then disabling produces one crash_reporting_enabled and one
    // crash_reporting_disabled entry. The value is sent as the string "true" or "false".
    Call("PUT", "/api/settings", Json{{"crash_reporting_enabled", "true"}});
    Call("PUT", "/api/settings", Json{{"crash_reporting_enabled", "false"}});
    // The document is purged, then deleted, before its project is deleted. This is why the
    // project's deletion details count zero documents.
    Call("POST", "/api/documents/" + doc + "/purge");
    Call("DELETE", "/api/documents/" + doc);
    Call("DELETE", "/api/projects/" + project);
  }

  // Declared before data_ so that data_'s initializer reads an already constructed directory.
  TempDataDir dir_;
  fs::path data_ = dir_.path();  // the credential store's entries are this directory's
  // An optional, so reset() destroys the process and emplace() launches a new one in place.
  std::optional<BackendProcess> backend_;
};

TEST_F(ProcessingLogApiTest, EveryOperationIsRecordedAndTheChainVerifies) {
  // A log with no entries has no chain to break and verifies as "ok".
  EXPECT_EQ(Verify(), "ok") << "an empty log";
  WorkAWhile();
  // The 22 operations that WorkAWhile performs, in call order, with profile_applied twice.
  EXPECT_EQ(Operations(), (std::vector<std::string>{"project_created",
                                                    "document_created",
                                                    "detection_completed",
                                                    "document_anonymized",
                                                    "document_exported",
                                                    "text_deanonymized",
                                                    "mapping_exported",
                                                    "rule_created",
                                                    "rule_updated",
                                                    "rules_exported",
                                                    "rules_imported",
                                                    "profile_created",
                                                    "profile_updated",
                                                    "profile_applied",
                                                    "profile_applied",
                                                    "profile_deleted",
                                                    "rule_deleted",
                                                    "crash_reporting_enabled",
                                                    "crash_reporting_disabled",
                                                    "document_purged",
                                                    "document_deleted",
                                                    "project_deleted"}));
  EXPECT_EQ(Verify(), "ok");

  // With limit=1 the single entry is the newest one.
  const Json newest = Call("GET", "/api/processing-log?limit=1")["entries"][0];
  EXPECT_EQ(newest["operation"], "project_deleted");
  // The document was deleted before the project, so the count is 0.
  EXPECT_EQ(newest["details"], (Json{{"documents", 0}}));
  EXPECT_FALSE(newest.contains("project_name")) << "a deleted project shows by its id";
  const Json anonymized =
      Call("GET", "/api/processing-log?operation=document_anonymized")["entries"][0];
  // The details carry only counts, two of each here, which is why none of the document's text may
  // appear in the entry.
  EXPECT_EQ(anonymized["details"], (Json{{"replacements", 2}, {"placeholders", 2}}));
  EXPECT_EQ(anonymized.dump().find("Paul"), std::string::npos) << "no document content";
  const Json imported = Call("GET", "/api/processing-log?operation=rules_imported")["entries"][0];
  // These counts match the two CSV rows sent in WorkAWhile: one new term imported, one already
  // present and skipped.
  EXPECT_EQ(imported["details"], (Json{{"imported", 1}, {"skipped", 1}, {"errors", 0}}));
  EXPECT_EQ(imported.dump().find("Acme"), std::string::npos) << "no rule's term";
}

// Damage done to the stored log, and what the verification finds.
TEST_F(ProcessingLogApiTest, DamageShowsInTheVerification) {
  WorkAWhile();
  // Without a limit the page still reports the total number of entries; more than 10 guarantees
  // that seq 7 exists.
  const int64_t total = Call("GET", "/api/processing-log")["total"];
  ASSERT_GT(total, 10);

  // The test route changes the stored entry with seq 7. Verification reports exactly that seq as
  // the first one that no longer fits the chain.
  Call("POST", "/__test/processing-log/alter", Json{{"seq", 7}});
  EXPECT_EQ(Call("GET", "/api/processing-log/verify"),
            (Json{{"status", "broken"}, {"first_broken_seq", 7}}));
  // A seq past the end of the log has no entry to alter and is answered with 404.
  EXPECT_EQ(backend_->Send("POST", "/__test/processing-log/alter", Json{{"seq", 999}}).status, 404);
}

TEST_F(ProcessingLogApiTest, CuttingOffTheNewestEntriesShowsAtTheHead) {
  WorkAWhile();
  // The remaining entries still chain to each other, so only the comparison with the head finds
  // the cut.
  EXPECT_EQ(Call("POST", "/__test/processing-log/drop-newest", Json{{"count", 2}})["dropped"], 2);
  EXPECT_EQ(Verify(), "head_mismatch");
  // Nothing is chained onto the cut: the operation is recorded without a
  // chain value, and the log stays tampered.
  Call("POST", "/api/projects", Json{{"name", "Neu"}});
  // A broken chain is not repaired by later operations; the status moves from head_mismatch to
  // broken.
  EXPECT_EQ(Call("GET", "/api/processing-log/verify")["status"], "broken");
}

// Edits of the database file while the backend is stopped, by someone who
// cannot reach the credential store. After a restart and one more
// operation, none reads as intact, nor as the honest "unverifiable".
TEST_F(ProcessingLogApiTest, EditsOfTheDatabaseFileNeverVerify) {
  // Each case edits the database file of its own fresh data directory through `edit`, which runs
  // while no backend is running.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> edit;
  };
  const std::string other_key_check(32, 'k');
  const Case cases[] = {
      {"an entry's details changed",
       [](const fs::path& db) {
         // Rewriting one entry's details makes its stored chain values no longer fit its content.
         EditFile(db, R"(UPDATE processing_log SET details = '{"documents":0}' WHERE seq = 3)");
       }},
      {"an entry removed, the chain recomputed and the head row moved",
       [](const fs::path& db) {
         // The removal alone would leave a gap in the chain. The lambda below recomputes the chain
         // over the remaining rows and points the head row at the new last entry, without the key
         // that the credential store holds.
         EditFile(db, "DELETE FROM processing_log WHERE seq = 3");
         auto store = Database::Open(db, std::nullopt).value();
         store->With([](Connection& c) {
           const auto [seq, value] = RechainWithoutKey(c);
           return c.Execute(
               "INSERT OR REPLACE INTO processing_log_head (id, seq, entry_hash) VALUES (1, ?, ?)",
               {seq, Blob{value}});
         });
       }},
      {"the newest three entries cut under a head row with a NULL signature",
       [](const fs::path& db) {
         // The head row is moved to the new last entry with a NULL signature, so the head and the
         // remaining chain agree with each other.
         EditFile(
             db,
             "DELETE FROM processing_log WHERE seq > (SELECT MAX(seq) - 3 FROM processing_log);"
             "INSERT OR REPLACE INTO processing_log_head (id, seq, entry_hash, signature) "
             "SELECT 1, seq, entry_hash, NULL FROM processing_log ORDER BY seq DESC LIMIT 1");
       }},
      {"the newest three entries cut under a head row with another key check",
       [&](const fs::path& db) {
         // Like the case above, but the head row gets a hand-written 32-byte key_check instead of
         // a NULL signature.
         EditFile(
             db,
             "DELETE FROM processing_log WHERE seq > (SELECT MAX(seq) - 3 FROM processing_log);"
             "INSERT OR REPLACE INTO processing_log_head (id, seq, entry_hash, key_check) "
             "SELECT 1, seq, entry_hash, x'" +
                 std::string(64, 'a') + "' FROM processing_log ORDER BY seq DESC LIMIT 1");
       }},
      {"an entry appended without chain values (an operation that never happened)",
       [](const fs::path& db) {
         // The two final columns, the chain values, are left empty.
         EditFile(db,
                  "INSERT INTO processing_log SELECT MAX(seq) + 1, 'mapping_destroyed', '2030-01-01T00:00:00', "
                  "'default', NULL, '{}', x'', x'' FROM processing_log");
       }},
      {"an entry appended with random chain values",
       [](const fs::path& db) {
         // Here the chain values are filled with random 32-byte blobs instead of empty ones.
         EditFile(db,
                  "INSERT INTO processing_log SELECT MAX(seq) + 1, 'mapping_destroyed', '2030-01-01T00:00:00', "
                  "'default', NULL, '{}', randomblob(32), randomblob(32) FROM processing_log");
       }},
      {"the newest three entries cut",
       [](const fs::path& db) {
         // Only log rows are removed; the head row still names the removed newest entry.
         EditFile(
             db,
             "DELETE FROM processing_log WHERE seq > (SELECT MAX(seq) - 3 FROM processing_log)");
       }},
      {"both tables emptied",
       [](const fs::path& db) {
         EditFile(db, "DELETE FROM processing_log; DELETE FROM processing_log_head;");
       }},
      {"the database file removed",
       [](const fs::path& db) {
         // The WAL and shared-memory files are removed too, so no part of the old database
         // survives next to the main file.
         for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db.string() + suffix);
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Each case runs in a subdirectory named after itself, so no edit reaches the next case's
    // database.
    data_ = dir_.path() / test.name;
    Start();
    // Six entries make seq 3 exist and leave three entries after the newest three are cut.
    for (int i = 0; i < 6; ++i)
      Call("POST", "/api/projects", Json{{"name", "P" + std::to_string(i)}});
    // The baseline must verify before the edit, or a failure below would prove nothing about the
    // edit.
    ASSERT_EQ(Verify(), "ok");

    // The backend is stopped before the edit so the file is not in use while it is changed.
    backend_.reset();
    test.edit(DatabaseFile());
    Start();
    // Both checks are needed: once right after the restart, and again after one more recorded
    // operation, so an operation chained onto the edit cannot make it read as intact.
    const std::string after_restart = Verify();
    Call("POST", "/api/rules", Json{{"term", "Kanzlei"}, {"kind", "never_flag"}});
    const std::string after_operation = Verify();
    for (const std::string& found : {after_restart, after_operation}) {
      EXPECT_NE(found, "ok");
      EXPECT_NE(found, "head_unverifiable");
    }
  }
}

// An older copy of the store put in place of the current one: every chain
// value in it fits, only the proof tells; also once the key it was made
// under is restored, as the recovery banner asks, and across a key restore.
TEST_F(ProcessingLogApiTest, AnOlderCopyOfTheStoreDoesNotVerify) {
  // Replaces the current database file with `copy` while the backend is stopped, then starts it on
  // the replaced file.
  const auto put_back = [&](const fs::path& copy) {
    backend_.reset();
    fs::copy_file(copy, DatabaseFile(), fs::copy_options::overwrite_existing);
    Start();
  };
  // Stops the backend so no process is writing while the copy is taken, then starts it again and
  // returns the copy's path.
  const auto take_copy = [&](const char* name) {
    backend_.reset();
    fs::copy_file(DatabaseFile(), dir_.path() / name);
    Start();
    return dir_.path() / name;
  };
  // Any status other than "ok" and "head_unverifiable" counts, so both "broken" and
  // "head_mismatch" pass.
  const auto expect_tampered = [&](const char* what) {
    const std::string found = Verify();
    EXPECT_NE(found, "ok") << what;
    EXPECT_NE(found, "head_unverifiable") << what;
  };
  Call("POST", "/api/projects", Json{{"name", "Akte"}});
  PasteDocumentIntoDefault();
  // Saved before the deletion of all data, which replaces the key.
  const std::string old_key = Call("GET", "/api/security/key")["key_base64"];
  const fs::path before_deletion = take_copy("before-deletion.db");
  Call("POST", "/api/security/delete-all-data");
  ASSERT_EQ(Verify(), "ok");

  // The copy holds data sealed under the old key, so the backend asks for key recovery until that
  // key is given back.
  put_back(before_deletion);
  EXPECT_EQ(Call("GET", "/api/security/status")["key_recovery_needed"], true);
  Call("POST", "/api/security/key", Json{{"key_base64", old_key}});
  // The default project holds the one pasted document, which shows that the restored key opens the
  // copy's data.
  EXPECT_EQ(Call("GET", "/api/projects/default/documents").size(), 1u) << "the copy's data opens";
  expect_tampered("the deletion of all data undone, its key restored");
  Call("POST", "/api/rules", Json{{"term", "Kanzlei"}, {"kind", "never_flag"}});
  expect_tampered("and one more operation");

  // Second scenario: a copy taken one operation before the newest one and put back in its place.
  Call("POST", "/api/security/delete-all-data");
  Call("POST", "/api/projects", Json{{"name", "Akte"}});
  const fs::path fresh = take_copy("fresh.db");
  Call("POST", "/api/rules", Json{{"term", "Kanzlei"}, {"kind", "never_flag"}});
  put_back(fresh);
  // The chain in the copy is intact. Only the head the process recorded after the extra rule is
  // ahead of it.
  EXPECT_EQ(Verify(), "head_mismatch") << "the newest entry taken back";

  // A store without sealed data takes any key; the log comes along.
  Call("POST", "/api/security/delete-all-data");
  Call("POST", "/api/projects", Json{{"name", "Akte"}});
  const fs::path before_restore = take_copy("before-restore.db");
  // Setting a freshly generated key must succeed here, because this store has no sealed data that
  // an earlier key would need to open.
  Call("POST", "/api/security/key", Json{{"key_base64", DataKey::Generate().Text()}});
  ASSERT_EQ(Verify(), "ok");
  put_back(before_restore);
  // The copy predates the key restore, so putting it back undoes a change the proof already
  // records.
  expect_tampered("the key restore undone");
}

// A cut made while the keyring is locked: this process knows the proof it
// wrote, so the cut shows at once, and nothing is chained onto it.
TEST_F(ProcessingLogApiTest, ACutWhileTheKeyringIsLockedShowsAtOnce) {
  WorkAWhile();
  // While the keyring is locked, the process works with the proof it already holds in memory.
  ProcessKeyring().Lock();
  Call("POST", "/__test/processing-log/drop-newest", Json{{"count", 3}});
  EXPECT_EQ(Verify(), "head_mismatch");
  Call("POST", "/api/projects", Json{{"name", "Neu"}});
  // The new project is recorded without being chained onto the cut, so the status becomes
  // "broken".
  EXPECT_EQ(Verify(), "broken");
  ProcessKeyring().Unlock();
  // Unlocking does not repair the chain; the status stays "broken".
  EXPECT_EQ(Verify(), "broken");
}

// What honest use does around key changes never reads as tampered: a crash
// right after the commit of a deletion of all data or of a key restore, a
// deletion whose commit fails, many clients at once, and a store moved to a
// new data directory whose key is restored there.
TEST_F(ProcessingLogApiTest, HonestRunsAroundKeyChangesVerify) {
  // Arms a crash after the next commit. The request then gets no answer (status 0), the process is
  // killed with SIGKILL, and a new one starts on the same directory.
  const auto crash_during = [&](const std::string& path, const Json& body) {
    Call("POST", "/__test/crash-after-next-commit");
    EXPECT_EQ(backend_->Send("POST", path, body).status, 0) << "no answer: the process was killed";
    backend_->Stop(SIGKILL);
    Start();
  };
  WorkAWhile();
  PasteDocumentIntoDefault();
  const std::string key = Call("GET", "/api/security/key")["key_base64"];

  SCOPED_TRACE("a key restore killed right after its commit");
  // After this, the data waits for its key, so the following key restore has sealed data to open.
  Call("POST", "/__test/key", Json::object());  // the entry lost: the data waits for its key
  crash_during("/api/security/key", Json{{"key_base64", key}});
  // The key committed before the kill survives the restart. Verification is "ok", the credential
  // store entry holds that key, and no staged entry is left behind.
  EXPECT_EQ(Call("GET", "/api/security/key")["key_base64"], key);
  EXPECT_EQ(Verify(), "ok");
  EXPECT_EQ(Entry(data_), key);
  EXPECT_FALSE(Entry(data_, kStagedKeyEntry));

  SCOPED_TRACE("a deletion of all data whose commit fails");
  // The failed commit answers 500. The key stays the same, the log still verifies, and nothing
  // staged remains.
  Call("POST", "/__test/fail-next-commit");
  EXPECT_EQ(backend_->PostEmpty("/api/security/delete-all-data").status, 500);
  EXPECT_EQ(Verify(), "ok");
  EXPECT_EQ(Call("GET", "/api/security/key")["key_base64"], key);
  EXPECT_FALSE(Entry(data_, kStagedKeyEntry));

  SCOPED_TRACE("a deletion of all data killed right after its commit");
  crash_during("/api/security/delete-all-data", Json::object());
  // A deletion of all data leaves a log whose only entry records the deletion itself.
  EXPECT_EQ(Operations(), std::vector<std::string>{"delete_all_data"});
  EXPECT_EQ(Verify(), "ok");
  // The deletion generated a new key. The credential store holds it, and it is used below to open
  // the moved store.
  const std::string fresh = Call("GET", "/api/security/key")["key_base64"];
  EXPECT_NE(fresh, key);
  EXPECT_EQ(Entry(data_), fresh);

  SCOPED_TRACE("200 operations from parallel clients");
  std::vector<std::thread> clients;
  // 8 clients with 25 projects each make 200 entries; together with the delete_all_data entry that
  // gives the 201 counted below.
  for (int client = 0; client < 8; ++client) {
    clients.emplace_back([&, client] {
      for (int i = 0; i < 25; ++i) {
        const Reply r = backend_->Send("POST", "/api/projects",
                                       Json{{"name", "P" + std::to_string(client) + "-" + std::to_string(i)}});
        EXPECT_EQ(r.status, 200) << r.body;
      }
    });
  }
  // All threads must finish before the log is counted, or the count would race the remaining
  // requests.
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(Operations().size(), 201u);
  EXPECT_EQ(Verify(), "ok");

  SCOPED_TRACE("the store moved to a new data directory, its key restored there");
  // Sealed data in the moved store means it opens only once the key is given back in the new
  // directory.
  PasteDocumentIntoDefault();
  backend_.reset();
  const TempDataDir new_machine;
  fs::copy_file(DatabaseFile(), new_machine.path() / "tavrin.db");
  // The new directory has no credential store entry of its own, so key recovery is needed there.
  data_ = new_machine.path();
  Start();
  EXPECT_EQ(Call("GET", "/api/security/status")["key_recovery_needed"], true);
  Call("POST", "/api/security/key", Json{{"key_base64", fresh}});
  EXPECT_EQ(Verify(), "ok");
  EXPECT_EQ(Call("GET", "/api/projects/default/documents").size(), 1u);
  // One more operation after the move must chain onto the moved log and still verify.
  Call("POST", "/api/projects", Json{{"name", "Neu"}});
  EXPECT_EQ(Verify(), "ok");
}

// Each deletion of all data retires the chain key it leaves, once: the
// proof in the credential store (read with the Secret Service) holds one
// mark more after each, all of them different.
TEST_F(ProcessingLogApiTest, EachDeletionOfAllDataRetiresTheChainKeyItLeavesOnce) {
  // Sealed data exists before the first deletion, and again before each later one through the
  // paste at the end of the loop.
  PasteDocumentIntoDefault();
  for (size_t deletions = 1; deletions <= 3; ++deletions) {
    SCOPED_TRACE(deletions);
    Call("POST", "/api/security/delete-all-data");
    // The first value() unwraps the read's result. The optional inside is empty if there is no
    // entry, which the next assertion rules out.
    const std::optional<std::string> entry = KeyringOf(data_)->Read("processing-log-head").value();
    ASSERT_TRUE(entry);
    const Json proof = Json::parse(*entry);
    // A finished deletion leaves nothing staged in the proof.
    EXPECT_FALSE(proof.contains("staged"));
    const std::vector<std::string> marks = proof["current"]["retired"].get<std::vector<std::string>>();
    EXPECT_EQ(marks.size(), deletions);
    // Building a set removes duplicates, so an equal size means no mark repeats: after the third
    // deletion there are 3 marks, 3 distinct.
    EXPECT_EQ(std::set<std::string>(marks.begin(), marks.end()).size(), marks.size()) << "each key once";
    EXPECT_EQ(Verify(), "ok");
    PasteDocumentIntoDefault();
  }
}

// States that arise without anyone editing a file, and that the viewer can
// tell apart: no key opens the data (the security status asks for key
// recovery), or no credential store gave the key. Both read "unverifiable"
// with their reason; nobody can vouch for an entry meanwhile, so operations
// that must be recorded are refused and nothing is appended; and the log
// verifies again once the cause is gone.
TEST_F(ProcessingLogApiTest, WithoutTheKeyOrTheCredentialStoreTheLogIsUnverifiableNotTampered) {
  WorkAWhile();
  PasteDocumentIntoDefault();  // sealed data, which another key does not open
  const std::string key = Call("GET", "/api/security/key")["key_base64"];
  // Checks the reason, then tries to create a rule and enable crash reporting. Each attempt must
  // answer `status`, record no entry and change no rule, and no crash-reporting marker file may
  // appear.
  const auto expect_refused = [&](int status, const char* reason) {
    EXPECT_EQ(Call("GET", "/api/processing-log/verify"),
              (Json{{"status", "head_unverifiable"}, {"reason", reason}}));
    const size_t operations = Operations().size();
    const size_t rules = Call("GET", "/api/rules").size();
    const Reply rule = backend_->Send("POST", "/api/rules", Json{{"term", "Notar"}, {"kind", "never_flag"}});
    EXPECT_EQ(rule.status, status) << rule.body;
    EXPECT_EQ(backend_->Send("PUT", "/api/settings", Json{{"crash_reporting_enabled", "true"}}).status, status);
    EXPECT_EQ(Operations().size(), operations) << "nothing recorded";
    EXPECT_EQ(Call("GET", "/api/rules").size(), rules) << "nor done";
    EXPECT_FALSE(std::filesystem::exists(data_ / "crash-reports" / ".enabled"));
  };
  // Two ways of leaving the backend without a usable key through the test route: an empty object,
  // and a null key_base64.
  for (const Json& change : {Json::object(), Json{{"key_base64", nullptr}}}) {
    SCOPED_TRACE(change.dump());
    Call("POST", "/__test/key", change);
    EXPECT_EQ(Call("GET", "/api/security/status")["key_recovery_needed"], true);
    // Without a key, recorded operations are refused with 423.
    expect_refused(423, "key_unavailable");
    // Giving the original key back makes the log verify again, before the next way is tried.
    Call("POST", "/__test/key", Json{{"key_base64", key}});
    EXPECT_EQ(Verify(), "ok");
  }

  // Started without any credential store, the operations are refused with 503 but with the same
  // reason.
  Start(/*credential_store=*/false);
  expect_refused(503, "key_unavailable");
  Start();
  EXPECT_EQ(Verify(), "ok");
}

// A credential store that stops answering once this process has read the
// log's proof holds up no operation: each is recorded from what the process
// knows and verifies, and the proof reaches the store once it answers again.
TEST_F(ProcessingLogApiTest, OperationsGoOnWhileTheCredentialStoreDoesNotAnswer) {
  WorkAWhile();
  // The switch makes the credential store stop answering after the process has already read the
  // proof during WorkAWhile.
  Call("POST", "/__test/switches", Json{{"credential_store_unavailable", true}});
  const size_t operations = Operations().size();
  Call("POST", "/api/rules", Json{{"term", "Notar"}, {"kind", "never_flag"}});
  Call("POST", "/api/projects", Json{{"name", "Neu"}});
  PasteDocumentIntoDefault();
  // The rule, the project and the pasted document each add one entry.
  EXPECT_EQ(Operations().size(), operations + 3);
  EXPECT_EQ(Verify(), "ok");
  // A deletion of all data must write a new key to the store, so it is refused while the store
  // does not answer.
  EXPECT_EQ(backend_->PostEmpty("/api/security/delete-all-data").status, 503) << "that needs the store";

  // A null value clears the switch, so the store answers again before the stop.
  Call("POST", "/__test/switches", Json{{"credential_store_unavailable", nullptr}});
  backend_.reset();  // a stop writes what the proof owes
  // Read between stop and restart, so the entry holds what the stopping process wrote. Both
  // value() calls require the read to succeed and the entry to exist.
  const Json proof = Json::parse(KeyringOf(data_)->Read("processing-log-head").value().value());
  Start();
  // The proof names the newest entry's seq, so nothing recorded while the store was silent is
  // missing from it.
  EXPECT_EQ(proof["current"]["seq"], Call("GET", "/api/processing-log?limit=1")["entries"][0]["seq"]);
  EXPECT_EQ(Verify(), "ok");
}

TEST_F(ProcessingLogApiTest, PagesAndFilters) {
  // The first 10 characters of an ISO timestamp are the date, YYYY-MM-DD.
  const std::string today = NowIso().substr(0, 10);
  std::vector<std::string> projects;
  // Each project creation is one entry, so the log holds exactly 120.
  for (int i = 0; i < 120; ++i) {
    projects.push_back(
        Call("POST", "/api/projects", Json{{"name", "P" + std::to_string(i)}})["id"]);
  }
  Json page = Call("GET", "/api/processing-log?limit=50&offset=0");
  EXPECT_EQ(page["total"], 120);
  ASSERT_EQ(page["entries"].size(), 50u);
  // Newest first: seq 120 belongs to the last project created, which was named P119.
  EXPECT_EQ(page["entries"][0]["seq"], 120) << "newest first";
  EXPECT_EQ(page["entries"][0]["project_name"], "P119");
  // Offset 100 with 120 entries leaves 20; the last of them is the oldest entry, seq 1.
  page = Call("GET", "/api/processing-log?limit=50&offset=100");
  ASSERT_EQ(page["entries"].size(), 20u);
  EXPECT_EQ(page["entries"][19]["seq"], 1);

  struct Case {
    std::string query;
    int64_t total;
  };
  // Each filter is checked by the total it reports. A date_to of today at midnight lies before
  // every entry made today, so it finds none, while a date_from of the same time finds all 120. A
  // date-only date_from is accepted.
  const Case cases[] = {
      {"project_id=" + projects[3], 1},
      {"operation=project_created", 120},
      {"operation=project_deleted", 0},
      {"date_from=" + today + "T00:00:00", 120},
      {"date_to=" + today + "T00:00:00", 0},
      {"date_from=2000-01-01&date_to=2000-01-02T00:00:00", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(Call("GET", "/api/processing-log?" + c.query)["total"], c.total);
  }
  // Each answers 422: a limit outside 1 to 500, a negative offset, a limit that is not a number, a
  // date_from that is not a date, and a date_to on a day February does not have.
  for (const char* bad : {"limit=0", "limit=501", "offset=-1", "limit=ten", "date_from=yesterday",
                          "date_to=2024-02-30T00:00"}) {
    EXPECT_EQ(backend_->Get(std::string("/api/processing-log?") + bad).status, 422) << bad;
  }
}

TEST_F(ProcessingLogApiTest, ExportsAsCsvAndPdfAndRecordsTheExport) {
  // A project name starting with '=' checks that the CSV export prefixes such a cell with an
  // apostrophe.
  const std::string project = Call("POST", "/api/projects", Json{{"name", "=Akte Müller"}})["id"];
  Call("POST", "/api/documents/paste", Json{{"text", "anna@example.com"}, {"project_id", project}});

  // With lang=de, the headers and operation names come out in German.
  const Reply csv = backend_->Get("/api/processing-log/export?format=csv&lang=de");
  ASSERT_EQ(csv.status, 200) << csv.body;
  EXPECT_EQ(csv.header("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_NE(
      csv.header("Content-Disposition").find("processing-log_" + NowIso().substr(0, 10) + ".csv"),
      std::string::npos);
  // The body starts with the UTF-8 byte order mark, then the quoted header row with its cells
  // separated by semicolons.
  EXPECT_EQ(csv.body.rfind("\xEF\xBB\xBF\"Nr.\";\"Zeitpunkt (UTC)\";\"Vorgang\"", 0), 0u);
  EXPECT_NE(csv.body.find("\"'=Akte Müller\""), std::string::npos) << "formula guard";
  EXPECT_NE(csv.body.find("\"Dokument hinzugefügt\""), std::string::npos);
  // The export runs oldest first, the reverse of the API's listing.
  EXPECT_LT(csv.body.find("project_created"), csv.body.find("document_created")) << "oldest first";

  const Reply pdf =
      backend_->Get("/api/processing-log/export?format=pdf&lang=en&project_id=" + project);
  ASSERT_EQ(pdf.status, 200) << pdf.body;
  EXPECT_EQ(pdf.header("Content-Type"), "application/pdf");
  const std::string text = PdfText(pdf.body);
  // "characters=16" is the length of the pasted text, which is 16 characters long.
  for (const char* expected : {"Processing log", "=Akte Müller", "Document added",
                               "Project created", "Entries", "characters=16", "Verified"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
  }

  // Each export records log_exported. The listing is newest first, so the PDF comes before the
  // CSV; each recorded two entries.
  const Json exports = Call("GET", "/api/processing-log?operation=log_exported");
  ASSERT_EQ(exports["total"], 2);
  EXPECT_EQ(exports["entries"][0]["details"], (Json{{"format", "pdf"}, {"entries", 2}}));
  EXPECT_EQ(exports["entries"][1]["details"], (Json{{"format", "csv"}, {"entries", 2}}));
  // xml is not a supported format, so the request answers 422.
  EXPECT_EQ(backend_->Get("/api/processing-log/export?format=xml").status, 422);
  EXPECT_EQ(Verify(), "ok");
}

}  // namespace
}  // namespace devbackend::testing
