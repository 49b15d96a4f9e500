// Mapping destruction with its certificate, the restorability check and the
// crash-report queue over HTTP.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "tests/backend_process.h"
#include "tests/pdf_text.h"

namespace devbackend::testing {
namespace {

// Each test gets its own fixture and so its own backend process and data directory, started with
// test routes and with crash reporting made available by a test switch. Every helper below sends
// through backend_, so all requests in one test reach the same process and see the same stored
// data.
class ComplianceApiTest : public ::testing::Test {
 protected:
  // The JSON after --test-switches is read back in the crash-report test as
  // crash_reporting_available in the settings; without it that test could not turn reporting on.
  ComplianceApiTest()
      : backend_(LaunchOptions()
                     .Args({"--test-routes", "--test-switches",
                            R"({"crash_reporting_available": true})"})) {}

  // A status other than 200 records a failure along with the body, but the test does not stop, and
  // the body is still parsed and returned so callers can index into it directly.
  Json Ok(const Reply& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
  std::string NewProject(const std::string& name) {
    // Returns the new project's id, converted from the reply's id field to std::string on return.
    return Ok(backend_.Send("POST", "/api/projects", Json{{"name", name}}))["id"];
  }
  // A detected and anonymized document; returns its id.
  std::string Anonymized(const std::string& project, const std::string& text) {
    // The text is pasted into the given project, then detected, then anonymized, in that order,
    // because every test here anonymizes only after detection has run on the same document.
    const std::string id = Ok(backend_.Send("POST", "/api/documents/paste",
                                            Json{{"text", text}, {"project_id", project}}))["id"];
    EXPECT_EQ(backend_.PostEmpty("/api/documents/" + id + "/detect").status, 200);
    Ok(backend_.Send("POST", "/api/documents/" + id + "/anonymize", Json::object()));
    return id;
  }
  Json Check() { return Ok(backend_.Get("/api/anonymization/restorability-check")); }
  // Changes the stored database directly, as damage on disk would.
  void Damage(const std::string& sql) {
    sqlite3* db = nullptr;
    // Opens the backend's own database file from the test process while the backend is still
    // running. ASSERT_EQ inside a void helper returns from Damage only, so a failed open skips the
    // write and the calling test goes on.
    ASSERT_EQ(sqlite3_open((backend_.data_dir() / "tavrin.db").c_str(), &db), SQLITE_OK);
    // The backend may hold a lock on the file; this lets the write wait up to 5000 ms for it
    // instead of failing at once with a busy error.
    sqlite3_busy_timeout(db, 5000);
    // Runs the caller's SQL exactly as given, with no parameters, so ids are spliced into it as
    // quoted literals.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }

  // Lives as long as the fixture, that is, one test.
  BackendProcess backend_;
};

// Destroying a project's mapping removes its entries and its label overrides. After that both
// mapping routes answer MAPPING_NOT_FOUND, old text no longer restores, later placeholders keep
// counting up, and the destruction is logged with its counts.
TEST_F(ComplianceApiTest, DestroyingAMappingTakesTheWayBackForGood) {
  const std::string project = NewProject("Akte Weber");
  // One person and one email give the two mapping entries counted at 60 and destroyed at 63.
  const std::string doc = Anonymized(project, "Paul Weber, anna@example.com");
  // A label override for the email surface. It is checked at 74 to be gone after the destruction.
  Ok(backend_.Send(
      "PUT", "/api/projects/" + project + "/entity-labels",
      Json{{"pii_type", "EMAIL"}, {"surface", "anna@example.com"}, {"label", "KONTAKT"}}));
  const std::string anonymized =
      Ok(backend_.Get("/api/documents/" + doc + "/anonymized"))["anonymized_text"];
  // entry_count is 2, one entry for each distinct value that was anonymized.
  EXPECT_EQ(Ok(backend_.Get("/api/projects/" + project + "/mapping"))["entry_count"], 2);

  // The summary's destroyed_at must equal the project's mapping_destroyed_at read afterwards, so
  // both come from the same stored value.
  const Json summary = Ok(backend_.PostEmpty("/api/projects/" + project + "/mapping/destroy"));
  EXPECT_EQ(summary["placeholders_destroyed"], 2);
  EXPECT_EQ(summary["affected_documents"], 1);
  const Json p = Ok(backend_.Get("/api/projects/" + project));
  EXPECT_EQ(p["has_mapping"], false);
  EXPECT_EQ(p["mapping_destroyed_at"], summary["destroyed_at"]);

  // Reading and destroying fail the same way once the mapping is gone, so a second destroy is
  // refused rather than repeated. The const char* items are copied into std::string, so the == at
  // 70 compares text and not pointers.
  for (const std::string path : {"/mapping", "/mapping/destroy"}) {
    const Reply r = path == "/mapping" ? backend_.Get("/api/projects/" + project + path)
                                       : backend_.PostEmpty("/api/projects/" + project + path);
    EXPECT_EQ(r.json()["error_code"], "MAPPING_NOT_FOUND") << path;
  }
  EXPECT_EQ(Ok(backend_.Get("/api/projects/" + project + "/entity-labels"))["overrides"],
            Json::array());
  // Nothing is left to replace the placeholders, so the text comes back unchanged and
  // exact_restore is false.
  const Json restored = Ok(backend_.Send("POST", "/api/anonymization/deanonymize",
                                         Json{{"project_id", project}, {"text", anonymized}}));
  EXPECT_EQ(restored["restored_text"], anonymized);
  EXPECT_EQ(restored["exact_restore"], false);
  // A new mapping numbers on, so the old text never restores to its values.
  const std::string later = Anonymized(project, "Anna Schmidt, anna@example.com");
  EXPECT_EQ(Ok(backend_.Get("/api/documents/" + later + "/anonymized"))["anonymized_text"],
            "[PERSON_2], [EMAIL_2]");
  // Even after new entries exist in the project, the earlier anonymized text still comes back
  // unchanged and picks up none of the new values.
  EXPECT_EQ(Ok(backend_.Send("POST", "/api/anonymization/deanonymize",
                             Json{{"project_id", project}, {"text", anonymized}}))["restored_text"],
            anonymized);

  // Only one mapping_destroyed entry exists at this point, so the first entry is this destruction.
  const Json entry =
      Ok(backend_.Get("/api/processing-log?operation=mapping_destroyed"))["entries"][0];
  EXPECT_EQ(entry["project_name"], "Akte Weber");
  // The details object must equal exactly these two counts, so it carries no other keys.
  EXPECT_EQ(entry["details"], (Json{{"placeholders_destroyed", 2}, {"affected_documents", 1}}));
}

// A destruction certificate exists only after a destruction. It comes as a PDF in English or
// German, names the project and its counts, and is logged each time it is generated. Deleting all
// data removes the record.
TEST_F(ComplianceApiTest, TheCertificateNamesTheProjectAndTheCounts) {
  // A name with an umlaut and a slash checks that both come through into the extracted PDF text.
  const std::string project = NewProject("Akte Müller/Weber");
  Anonymized(project, "Paul Weber, anna@example.com, Tel. +49 30 1234567");
  Anonymized(project, "Anna Schmidt");
  // Before any destruction, the certificate route answers DESTRUCTION_RECORD_NOT_FOUND.
  EXPECT_EQ(backend_.Get("/api/projects/" + project + "/mapping/destruction-certificate?lang=en")
                .json()["error_code"],
            "DESTRUCTION_RECORD_NOT_FOUND")
      << "nothing destroyed yet";
  const Json summary = Ok(backend_.PostEmpty("/api/projects/" + project + "/mapping/destroy"));
  // Both documents were anonymized in this project. ASSERT stops the test here because the "2"
  // expected in the English certificate depends on this count.
  ASSERT_EQ(summary["affected_documents"], 2);
  // The entry count is taken from the summary rather than fixed, because it depends on how many
  // values detection found in the two texts. It is made into text so it can be searched for in the
  // PDF.
  const std::string entries = std::to_string(summary["placeholders_destroyed"].get<int64_t>());

  struct Case {
    const char* lang;
    std::vector<std::string> expected;
  };
  // Each expected string only has to appear somewhere in the extracted text, in any order. The
  // German case leaves out the project id, the "2" and "Verified".
  const Case cases[] = {
      {"en",
       {"Certificate of mapping destruction", "Akte Müller/Weber", project,
        "Mapping entries destroyed", entries, "Anonymized documents affected", "2", "Verified"}},
      {"de",
       {"Vernichtungszertifikat", "Akte Müller/Weber", "Vernichtete Zuordnungseinträge", entries,
        "Betroffene anonymisierte Dokumente"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    const Reply pdf = backend_.Get("/api/projects/" + project +
                                   "/mapping/destruction-certificate?lang=" + c.lang);
    ASSERT_EQ(pdf.status, 200) << pdf.body;
    EXPECT_EQ(pdf.header("Content-Type"), "application/pdf");
    // PdfText turns the body into plain text, so a substring search can be used.
    const std::string text = PdfText(pdf.body);
    for (const std::string& expected : c.expected) {
      EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
    }
    // Nothing is signed: the certificate says what is checked instead.
    for (const char* claim : {"signature", "Signatur"}) {
      EXPECT_EQ(text.find(claim), std::string::npos) << claim << " in\n" << text;
    }
  }
  // One certificate was generated per language in the loop, which gives a total of 2.
  EXPECT_EQ(Ok(backend_.Get("/api/processing-log?operation=certificate_generated"))["total"], 2);

  Ok(backend_.PostEmpty("/api/security/delete-all-data"));
  // After all data is deleted the project no longer exists, so its certificate route is 404. The
  // default project answers, but it has no destruction record.
  EXPECT_EQ(backend_.Get("/api/projects/" + project + "/mapping/destruction-certificate").status,
            404);
  EXPECT_EQ(
      backend_.Get("/api/projects/default/mapping/destruction-certificate").json()["error_code"],
      "DESTRUCTION_RECORD_NOT_FOUND");
}

// The restorability check counts documents that still restore and lists those that do not, each
// with a status. It also lists projects whose mapping values are unreadable, and lists destroyed
// projects without counting their documents.
TEST_F(ComplianceApiTest, TheRestorabilityCheckFindsWhatNoLongerRestores) {
  // With no documents at all, both counts are zero and every list is empty.
  EXPECT_EQ(Check(), (Json{{"checked", 0},
                           {"ok", 0},
                           {"findings", Json::array()},
                           {"mapping_findings", Json::array()},
                           {"destroyed_projects", Json::array()}}));
  const std::string kept = NewProject("Kept");
  const std::string a = Anonymized(kept, "Paul Weber schreibt.");
  const std::string b = Anonymized(kept, "anna@example.com");
  Anonymized(kept, "Tel. +49 30 1234567");
  // All three anonymized documents still restore at this point.
  EXPECT_EQ(Check()["ok"], 3);

  const std::string gone = NewProject("Gone");
  Anonymized(gone, "Anna Schmidt");
  // Kept so its destroyed_at can be compared with the report at 174.
  const Json destroyed = Ok(backend_.PostEmpty("/api/projects/" + gone + "/mapping/destroy"));

  // a: its findings changed since the anonymization; b: its text is damaged;
  // the third still restores.
  ASSERT_EQ(backend_.PostEmpty("/api/documents/" + a + "/detect?force=true").status, 200);
  // Replaces document b's stored text with a single zero byte, so the backend can no longer read
  // it.
  Damage("UPDATE documents SET text = x'00' WHERE id = '" + b + "'");
  Json report = Check();
  EXPECT_EQ(report["checked"], 3) << "the destroyed project's document is left out";
  EXPECT_EQ(report["ok"], 1);
  // The findings list a first and b second. Forced re-detection gives the status stale, and the
  // damaged text gives text_unreadable. The third document is counted in ok.
  EXPECT_EQ(report["findings"], (Json{{{"document_id", a},
                                       {"filename", "pasted-text.txt"},
                                       {"project_name", "Kept"},
                                       {"status", "stale"}},
                                      {{"document_id", b},
                                       {"filename", "pasted-text.txt"},
                                       {"project_name", "Kept"},
                                       {"status", "text_unreadable"}}}));
  EXPECT_EQ(report["destroyed_projects"], (Json{{{"project_id", gone},
                                                 {"project_name", "Gone"},
                                                 {"destroyed_at", destroyed["destroyed_at"]}}}));

  // Overwrites every mapping value of the kept project. No document of that project restores any
  // more, so ok falls to 0, and one mapping finding names the project with all three documents
  // affected.
  Damage("UPDATE mapping_entries SET original_text = x'00' WHERE project_id = '" + kept + "'");
  report = Check();
  EXPECT_EQ(report["ok"], 0);
  EXPECT_EQ(report["mapping_findings"],
            (Json{{{"project_id", kept}, {"project_name", "Kept"}, {"affected_documents", 3}}}));
}

// Crash reports are queued as files only while reporting is enabled. Turning it off removes the
// marker file and empties the queue. The sample route returns one report of each kind, and an
// over-long frame field is refused.
TEST_F(ComplianceApiTest, CrashReportsWaitOnlyWhileReportingIsOn) {
  // The queue lives in the data directory, and a .enabled file in it follows the setting (194,
  // 211).
  const std::filesystem::path queue = backend_.data_dir() / "crash-reports";
  const Json report{
      {"frames", {{{"file", "/assets/index.js"}, {"line", 12}, {"function", "render"}}}}};
  EXPECT_EQ(Ok(backend_.Get("/api/settings"))["crash_reporting_available"], true);
  // While the setting is off, the post still returns 200 but reports queued as false.
  EXPECT_EQ(Ok(backend_.Send("POST", "/api/crash-reports", report))["queued"], false)
      << "off by default";

  // The setting is sent as the string "true", not as a JSON boolean.
  Ok(backend_.Send("PUT", "/api/settings", Json{{"crash_reporting_enabled", "true"}}));
  EXPECT_TRUE(std::filesystem::is_regular_file(queue / ".enabled"));
  EXPECT_EQ(Ok(backend_.Send("POST", "/api/crash-reports", report))["queued"], true);
  EXPECT_EQ(Ok(backend_.Get("/api/crash-reports/status"))["queued_count"], 1);
  std::filesystem::path file;
  // Picks the queued report by its .json extension, which the .enabled marker lacks. If more than
  // one .json file existed, the last one seen would win, and directory_iterator gives no fixed
  // order.
  for (const auto& e : std::filesystem::directory_iterator(queue)) {
    if (e.path().extension() == ".json") file = e.path();
  }
  std::ifstream in(file);
  const Json envelope = Json::parse(in);
  // The stored envelope wraps the report in a retry counter that starts at 0.
  EXPECT_EQ(envelope["attempts"], 0);
  EXPECT_EQ(envelope["report"]["schema"], "tavrin-crash-report/2");
  EXPECT_EQ(envelope["report"]["source"], "frontend");
  EXPECT_EQ(envelope["report"]["frames"], report["frames"]);
  // created_at must be a multiple of 60.
  EXPECT_EQ(envelope["report"]["created_at"].get<int64_t>() % 60, 0);
  // The file name contains the report's source, here -frontend-.
  EXPECT_NE(file.filename().string().find("-frontend-"), std::string::npos);

  Ok(backend_.Send("PUT", "/api/settings", Json{{"crash_reporting_enabled", "false"}}));
  EXPECT_FALSE(std::filesystem::exists(queue / ".enabled"));
  // Turning reporting off also drops the queued report, so queued_count goes back to 0.
  EXPECT_EQ(Ok(backend_.Get("/api/crash-reports/status"))["queued_count"], 0);

  // One sample of each kind the system writes: the host's report of a
  // backend that ended unasked, the host's panic, a frontend error.
  const Json samples = Ok(backend_.Get("/api/crash-reports/sample"))["samples"];
  // Each pair holds the key of a sample and the error_code that sample must carry.
  const std::pair<const char*, const char*> kinds[] = {
      {"backend", "host_sidecar_died"}, {"host", "host_panic"}, {"frontend", "frontend_error"}};
  for (const auto& [sample, kind] : kinds) {
    EXPECT_EQ(samples[sample]["error_code"], kind) << sample;
    EXPECT_EQ(samples[sample]["schema"], "tavrin-crash-report/2") << sample;
  }
  // The frontend sample and the queued report carry the same app_version.
  EXPECT_EQ(samples["frontend"]["app_version"], envelope["report"]["app_version"]);
  // A file path of 257 characters is refused with 422, so the limit for that field is at most 256.
  const Json too_long{
      {"frames", {{{"file", std::string(257, 'a')}, {"line", 1}, {"function", "f"}}}}};
  EXPECT_EQ(backend_.Send("POST", "/api/crash-reports", too_long).status, 422);
}

}  // namespace
}  // namespace devbackend::testing
