// The processing log over HTTP: what the operations record, the chain's
// verification against real damage, paging and filters, and the exports.

#include <gtest/gtest.h>

#include "core/ids.h"
#include "tests/backend_process.h"
#include "tests/pdf_text.h"

namespace devbackend::testing {
namespace {

class ProcessingLogApiTest : public ::testing::Test {
 protected:
  ProcessingLogApiTest()
      : backend_(LaunchOptions().Args(
            {"--test-routes", "--test-switches", R"({"crash_reporting_available": true})"})) {}

  Json Ok(const Reply& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
  Json Call(const std::string& method, const std::string& path, const Json& body = Json::object()) {
    if (method == "GET") return Ok(backend_.Get(path));
    if (method == "DELETE") return Ok(backend_.Delete(path));
    return Ok(backend_.Send(method, path, body));
  }
  // Operations of the whole log, oldest first.
  std::vector<std::string> Operations() {
    const Json page = Call("GET", "/api/processing-log?limit=500");
    std::vector<std::string> out;
    for (const Json& e : page["entries"])
      out.insert(out.begin(), e["operation"].get<std::string>());
    return out;
  }
  std::string Verify() { return Call("GET", "/api/processing-log/verify")["status"]; }

  // One of each kind of operation a user performs.
  void WorkAWhile() {
    const std::string project = Call("POST", "/api/projects", Json{{"name", "Akte Weber"}})["id"];
    const std::string doc =
        Call("POST", "/api/documents/paste",
             Json{{"text", "Paul Weber, anna@example.com"}, {"project_id", project}})["id"];
    EXPECT_EQ(backend_.PostEmpty("/api/documents/" + doc + "/detect").status, 200);
    const Json anonymized = Call("POST", "/api/documents/" + doc + "/anonymize");
    EXPECT_EQ(backend_.Get("/api/documents/" + doc + "/export?format=txt").status, 200);
    Call("POST", "/api/anonymization/deanonymize",
         Json{{"project_id", project}, {"text", anonymized["anonymized_text"]}});
    EXPECT_EQ(backend_.Get("/api/projects/" + project + "/mapping/export?format=csv").status, 200);
    const std::string rule =
        Call("POST", "/api/rules", Json{{"term", "Kanzlei"}, {"kind", "never_flag"}})["id"];
    Call("PATCH", "/api/rules/" + rule, Json{{"enabled", false}});
    const Json profile_body{{"name", "Kanzlei"},         {"pii_types", {"PERSON"}},
                            {"threshold", 0.6},          {"detection_language", "de"},
                            {"detection_depth", "fast"}, {"rule_ids", {rule}}};
    const std::string profile = Call("POST", "/api/profiles", profile_body)["id"];
    Call("PATCH", "/api/profiles/" + profile, Json{{"name", "Kanzlei 2"}});
    Call("POST", "/api/profiles/" + profile + "/apply");
    Call("POST", "/api/profiles/apply-preset",
         Json{{"pii_types", {"EMAIL"}},
              {"threshold", 0.5},
              {"detection_language", "both"},
              {"detection_depth", "thorough"}});
    Call("DELETE", "/api/profiles/" + profile);
    Call("DELETE", "/api/rules/" + rule);
    Call("PUT", "/api/settings", Json{{"crash_reporting_enabled", "true"}});
    Call("PUT", "/api/settings", Json{{"crash_reporting_enabled", "false"}});
    Call("POST", "/api/documents/" + doc + "/purge");
    Call("DELETE", "/api/documents/" + doc);
    Call("DELETE", "/api/projects/" + project);
  }

  BackendProcess backend_;
};

TEST_F(ProcessingLogApiTest, EveryOperationIsRecordedAndTheChainVerifies) {
  EXPECT_EQ(Verify(), "ok") << "an empty log";
  WorkAWhile();
  EXPECT_EQ(Operations(), (std::vector<std::string>{"project_created",
                                                    "document_created",
                                                    "detection_completed",
                                                    "document_anonymized",
                                                    "document_exported",
                                                    "text_deanonymized",
                                                    "mapping_exported",
                                                    "rule_created",
                                                    "rule_updated",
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

  const Json newest = Call("GET", "/api/processing-log?limit=1")["entries"][0];
  EXPECT_EQ(newest["operation"], "project_deleted");
  EXPECT_EQ(newest["details"], (Json{{"documents", 0}}));
  EXPECT_FALSE(newest.contains("project_name")) << "a deleted project shows by its id";
  const Json anonymized =
      Call("GET", "/api/processing-log?operation=document_anonymized")["entries"][0];
  EXPECT_EQ(anonymized["details"], (Json{{"replacements", 2}, {"placeholders", 2}}));
  EXPECT_EQ(anonymized.dump().find("Paul"), std::string::npos) << "no document content";
}

// Damage done to the stored log, and what the verification finds.
TEST_F(ProcessingLogApiTest, DamageShowsInTheVerification) {
  WorkAWhile();
  const int64_t total = Call("GET", "/api/processing-log")["total"];
  ASSERT_GT(total, 10);

  Call("POST", "/__test/processing-log/alter", Json{{"seq", 7}});
  EXPECT_EQ(Call("GET", "/api/processing-log/verify"),
            (Json{{"status", "broken"}, {"first_broken_seq", 7}}));
  EXPECT_EQ(backend_.Send("POST", "/__test/processing-log/alter", Json{{"seq", 999}}).status, 404);
}

TEST_F(ProcessingLogApiTest, CuttingOffTheNewestEntriesShowsAtTheHead) {
  WorkAWhile();
  EXPECT_EQ(Call("POST", "/__test/processing-log/drop-newest", Json{{"count", 2}})["dropped"], 2);
  EXPECT_EQ(Verify(), "head_mismatch");
  // The next entry follows the signed head, so the cut stays visible.
  const int64_t total = Call("GET", "/api/processing-log")["total"];
  Call("POST", "/api/projects", Json{{"name", "Neu"}});
  EXPECT_EQ(Call("GET", "/api/processing-log/verify"),
            (Json{{"status", "broken"}, {"first_broken_seq", total + 3}}));
}

TEST_F(ProcessingLogApiTest, AChangedOrMissingKeyLeavesTheHeadUnverifiable) {
  WorkAWhile();
  const std::string key = Call("GET", "/api/security/key")["key_base64"];
  for (const Json& change : {Json::object(), Json{{"key_base64", nullptr}}}) {
    SCOPED_TRACE(change.dump());
    Call("POST", "/__test/key", change);
    EXPECT_EQ(Verify(), "head_unverifiable");
    Call("POST", "/__test/key", Json{{"key_base64", key}});
    EXPECT_EQ(Verify(), "ok");
  }
}

TEST_F(ProcessingLogApiTest, PagesAndFilters) {
  const std::string today = NowIso().substr(0, 10);
  std::vector<std::string> projects;
  for (int i = 0; i < 120; ++i) {
    projects.push_back(
        Call("POST", "/api/projects", Json{{"name", "P" + std::to_string(i)}})["id"]);
  }
  Json page = Call("GET", "/api/processing-log?limit=50&offset=0");
  EXPECT_EQ(page["total"], 120);
  ASSERT_EQ(page["entries"].size(), 50u);
  EXPECT_EQ(page["entries"][0]["seq"], 120) << "newest first";
  EXPECT_EQ(page["entries"][0]["project_name"], "P119");
  page = Call("GET", "/api/processing-log?limit=50&offset=100");
  ASSERT_EQ(page["entries"].size(), 20u);
  EXPECT_EQ(page["entries"][19]["seq"], 1);

  struct Case {
    std::string query;
    int64_t total;
  };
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
  for (const char* bad : {"limit=0", "limit=501", "offset=-1", "limit=ten", "date_from=yesterday",
                          "date_to=2024-02-30T00:00"}) {
    EXPECT_EQ(backend_.Get(std::string("/api/processing-log?") + bad).status, 422) << bad;
  }
}

TEST_F(ProcessingLogApiTest, ExportsAsCsvAndPdfAndRecordsTheExport) {
  const std::string project = Call("POST", "/api/projects", Json{{"name", "=Akte Müller"}})["id"];
  Call("POST", "/api/documents/paste", Json{{"text", "anna@example.com"}, {"project_id", project}});

  const Reply csv = backend_.Get("/api/processing-log/export?format=csv&lang=de");
  ASSERT_EQ(csv.status, 200) << csv.body;
  EXPECT_EQ(csv.header("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_NE(
      csv.header("Content-Disposition").find("processing-log_" + NowIso().substr(0, 10) + ".csv"),
      std::string::npos);
  EXPECT_EQ(csv.body.rfind("\xEF\xBB\xBF\"Nr.\";\"Zeitpunkt (UTC)\";\"Vorgang\"", 0), 0u);
  EXPECT_NE(csv.body.find("\"'=Akte Müller\""), std::string::npos) << "formula guard";
  EXPECT_NE(csv.body.find("\"Dokument hinzugefügt\""), std::string::npos);
  EXPECT_LT(csv.body.find("project_created"), csv.body.find("document_created")) << "oldest first";

  const Reply pdf =
      backend_.Get("/api/processing-log/export?format=pdf&lang=en&project_id=" + project);
  ASSERT_EQ(pdf.status, 200) << pdf.body;
  EXPECT_EQ(pdf.header("Content-Type"), "application/pdf");
  const std::string text = PdfText(pdf.body);
  for (const char* expected : {"Processing log", "=Akte Müller", "Document added",
                               "Project created", "Entries", "characters=16", "Verified"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
  }

  const Json exports = Call("GET", "/api/processing-log?operation=log_exported");
  ASSERT_EQ(exports["total"], 2);
  EXPECT_EQ(exports["entries"][0]["details"], (Json{{"format", "pdf"}, {"entries", 2}}));
  EXPECT_EQ(exports["entries"][1]["details"], (Json{{"format", "csv"}, {"entries", 2}}));
  EXPECT_EQ(backend_.Get("/api/processing-log/export?format=xml").status, 422);
  EXPECT_EQ(Verify(), "ok");
}

}  // namespace
}  // namespace devbackend::testing
