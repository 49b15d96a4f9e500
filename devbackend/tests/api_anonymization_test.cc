// Anonymization, export and restoring over HTTP.

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <string_view>

#include "tests/backend_process.h"

namespace devbackend::testing {
namespace {

// Mixes a CRLF, bytes outside ASCII and a name used twice, so a restore that drifts by even one
// byte would fail the exact-match check.
const char* const kLetter =
    "Sehr geehrte Frau Hoffmann,\r\nAnna Schmidt (anna@example.com) \xC3\xBC" "berweist an "
    "DE89 3704 0044 0532 0130 00. Gr\xC3\xBC\xC3\x9F" "e, Anna Schmidt \xF0\x9F\x98\x80";

// Each test starts its own backend process; the helpers check the status of every request they
// send.
class AnonymizationApiTest : public ::testing::Test {
 protected:
  // Pastes the text into the project, runs detection on it and returns the document id for the
  // anonymize calls.
  std::string Detected(const std::string& text, const std::string& project = "default") {
    const Reply doc = backend_.Send("POST", "/api/documents/paste",
                                    Json{{"text", text}, {"project_id", project}});
    EXPECT_EQ(doc.status, 200) << doc.body;
    const std::string id = doc.json()["id"];
    EXPECT_EQ(backend_.PostEmpty("/api/documents/" + id + "/detect").status, 200);
    return id;
  }
  // Each call anonymizes again from the current findings, so filters passed in one call do not
  // carry over to the next.
  Json Anonymize(const std::string& id, const Json& body = Json::object()) {
    const Reply r = backend_.Send("POST", "/api/documents/" + id + "/anonymize", body);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
  Json Restore(const std::string& project, const std::string& text) {
    const Reply r = backend_.Send("POST", "/api/anonymization/deanonymize",
                                  Json{{"project_id", project}, {"text", text}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }

  // Started with --test-routes; the /__test/switches requests below depend on it.
  BackendProcess backend_{LaunchOptions().Args({"--test-routes"})};
};

TEST_F(AnonymizationApiTest, RoundTripRestoresTheExactText) {
  const std::string id = Detected(kLetter);
  const Json result = Anonymize(id);
  const std::string anonymized = result["anonymized_text"];
  // Numbering runs per type in order of first appearance: the lone surname comes first and becomes
  // PERSON_1, and the full name becomes PERSON_2 at both of its uses.
  EXPECT_EQ(anonymized,
            "Sehr geehrte Frau [PERSON_1],\r\n[PERSON_2] ([EMAIL_1]) \xC3\xBC" "berweist an "
            "[IBAN_1]. Gr\xC3\xBC\xC3\x9F" "e, [PERSON_2] \xF0\x9F\x98\x80");
  EXPECT_EQ(result["project_id"], "default");
  // 5 replacements are PERSON_1, PERSON_2 twice, EMAIL_1 and IBAN_1; 4 of them are distinct
  // values.
  EXPECT_EQ(result["stats"]["total_replacements"], 5);
  EXPECT_EQ(result["stats"]["unique_entities"], 4);
  EXPECT_EQ(result["stats"]["pii_types_found"], (Json{"PERSON", "EMAIL", "IBAN"}));
  // There is one mapping entry per distinct value; entry 1 is the full name with its two
  // occurrences.
  ASSERT_EQ(result["mapping"].size(), 4u);
  EXPECT_EQ(result["mapping"][1]["placeholder"], "[PERSON_2]");
  EXPECT_EQ(result["mapping"][1]["original_text"], "Anna Schmidt");
  EXPECT_EQ(result["mapping"][1]["occurrences"], 2);
  EXPECT_EQ(result["clusters"].size(), 4u);
  EXPECT_EQ(backend_.Get("/api/documents/" + id).json()["status"], "anonymized");
  // The stored result is returned exactly as the anonymize reply gave it.
  EXPECT_EQ(backend_.Get("/api/documents/" + id + "/anonymized").json(), result);

  const Json exact = Restore("default", anonymized);
  EXPECT_EQ(exact["restored_text"], kLetter);
  // The input is the unchanged anonymized text, so the original comes back byte for byte.
  EXPECT_EQ(exact["exact_restore"], true);

  // A reply from a language model mixes placeholders into new text.
  const Json reply = Restore("default", "Antwort an [PERSON_2] <[EMAIL_1]>, nicht [PERSON_9].");
  EXPECT_EQ(reply["restored_text"], "Antwort an Anna Schmidt <anna@example.com>, nicht [PERSON_9].");
  EXPECT_EQ(reply["replacements_made"], 2);
  // [PERSON_9] has no mapping entry, so it stays in the text, is reported, and is not counted
  // among the 2 replacements.
  EXPECT_EQ(reply["unmatched_placeholders"], (Json{"[PERSON_9]"}));
  EXPECT_EQ(reply["exact_restore"], false);
}

// Placeholders are numbered per project: the same address reuses EMAIL_1 in a second document, and
// a new project starts counting again at 1.
TEST_F(AnonymizationApiTest, OneValueKeepsItsPlaceholderAcrossTheProjectOnly) {
  const std::string a = Detected("Paul Weber und anna@example.com");
  const std::string b = Detected("Wieder anna@example.com, dazu bob@example.com");
  EXPECT_EQ(Anonymize(a)["anonymized_text"], "[PERSON_1] und [EMAIL_1]");
  EXPECT_EQ(Anonymize(b)["anonymized_text"], "Wieder [EMAIL_1], dazu [EMAIL_2]");

  const std::string other = backend_.Send("POST", "/api/projects", Json{{"name", "B"}}).json()["id"];
  const std::string c = Detected("bob@example.com", other);
  EXPECT_EQ(Anonymize(c)["anonymized_text"], "[EMAIL_1]");
  // The restore uses the other project's mapping, not the default project's.
  EXPECT_EQ(Restore(other, "[EMAIL_1]")["restored_text"], "bob@example.com");
}

TEST_F(AnonymizationApiTest, FiltersDecideWhatIsReplaced) {
  const std::string id = Detected("Paul Weber, anna@example.com, Tel 030 7654321");
  // Only EMAIL findings are replaced; the name and the phone number stay as written.
  EXPECT_EQ(Anonymize(id, Json{{"enabled_types", {"EMAIL"}}})["anonymized_text"],
            "Paul Weber, [EMAIL_1], Tel 030 7654321");
  EXPECT_EQ(Anonymize(id, Json{{"confidence_threshold", 0.82}})["anonymized_text"],
            "[PERSON_1], [EMAIL_1], Tel 030 7654321")
      << "the phone number's 0.8 is below 0.82";
  // A threshold above 1 is refused outright rather than clamped.
  EXPECT_EQ(backend_.Send("POST", "/api/documents/" + id + "/anonymize",
                          Json{{"confidence_threshold", 2}}).status,
            422);
}

// Anonymization fails closed: a threshold that is not a finite number from 0
// to 1 never gets in, wherever it is given, so none can make findings fall
// below it and leave personal data in the text.
TEST_F(AnonymizationApiTest, EveryThresholdOutsideZeroToOneIsRefused) {
  // Each text is first sent to the settings as a JSON string; those that can be written as a bare
  // JSON number are then also sent raw to four endpoints.
  const std::string id = Detected("Paul Weber, anna@example.com");
  for (const char* text : {"NaN", "nan", "-nan", "inf", "1e400", "-0.1", "1.01"}) {
    const Reply setting = backend_.Send("PUT", "/api/settings", Json{{"default_threshold", text}});
    EXPECT_EQ(setting.status, 422) << text << ": " << setting.body;
    // JSON has no NaN or infinity; 1e400 is the number that overflows to one.
    if (std::string_view(text).find("n") != std::string_view::npos) continue;
    // Sends the body text unparsed, so a literal such as 1e400 reaches the server exactly as
    // written; if no answer arrives, status 0 makes the expectation fail.
    const auto raw = [&](const std::string& method, const std::string& path, const std::string& body) {
      auto client = backend_.Client();
      auto answer = method == "PUT" ? client->Put(path, backend_.AuthHeaders(), body, "application/json")
                                    : client->Post(path, backend_.AuthHeaders(), body, "application/json");
      return answer ? answer->status : 0;
    };
    EXPECT_EQ(raw("POST", "/api/documents/" + id + "/anonymize",
                  std::string(R"({"confidence_threshold":)") + text + "}"),
              422)
        << text;
    EXPECT_EQ(raw("POST", "/api/documents/" + id + "/detections/bulk-update",
                  std::string(R"({"action":"confirm_high_confidence","confidence_threshold":)") + text + "}"),
              422)
        << text;
    EXPECT_EQ(raw("POST", "/api/profiles",
                  std::string(R"({"name":"P","pii_types":["EMAIL"],"detection_language":"both",)") +
                      R"("detection_depth":"fast","rule_ids":[],"threshold":)" + text + "}"),
              422)
        << text;
    EXPECT_EQ(raw("PUT", "/api/settings", std::string(R"({"default_threshold":)") + text + "}"), 422) << text;
  }
  // None of the refused settings were stored, so the default is unchanged and anonymizing with it
  // still replaces both findings.
  EXPECT_EQ(backend_.Get("/api/settings").json()["default_threshold"], "0.5");
  EXPECT_EQ(Anonymize(id)["anonymized_text"], "[PERSON_1], [EMAIL_1]");
}

TEST_F(AnonymizationApiTest, MarkedSurnamesShareTheirFullNamesPlaceholder) {
  // "Markus Hoffmann" 0-15, "Hoffmann" 22-30 and 38-46, "Hoffmannsthal" 51-64.
  const std::string text = "Markus Hoffmann, Herr Hoffmann, Sache Hoffmann ./. Hoffmannsthal";
  const std::string doc = backend_.Send("POST", "/api/documents/paste", Json{{"text", text}}).json()["id"];
  const std::string base = "/api/documents/" + doc + "/detections";
  // end is exclusive: 0 to 15 covers the 15 characters of the full name.
  const auto mark = [&](int start, int end) {
    const Reply r = backend_.Send("POST", base, Json{{"start", start}, {"end", end}, {"pii_type", "PERSON"}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  };
  const Json full = mark(0, 15);
  // A manually marked surname joins the cluster of the full name already marked.
  EXPECT_EQ(mark(22, 30)["cluster_id"], full["cluster_id"]);
  EXPECT_EQ(mark(38, 46)["cluster_id"], full["cluster_id"]);
  EXPECT_NE(mark(51, 64)["cluster_id"], full["cluster_id"]) << "a longer word is another name";

  const Json result = Anonymize(doc);
  // The three members of that cluster share PERSON_1, and the longer word gets PERSON_2.
  EXPECT_EQ(result["anonymized_text"], "[PERSON_1], Herr [PERSON_1], Sache [PERSON_1] ./. [PERSON_2]");
  EXPECT_EQ(result["stats"]["total_replacements"], 4);
  EXPECT_EQ(result["stats"]["unique_entities"], 2);
  EXPECT_EQ(result["mapping"][0]["original_text"], "Markus Hoffmann");
  EXPECT_EQ(result["mapping"][0]["occurrences"], 3);
  // The unchanged text restores each occurrence as it was written, including the lone surnames.
  EXPECT_EQ(Restore("default", result["anonymized_text"])["restored_text"], text);
  // In new text, a placeholder restores to the mapping's original text, which is the full name.
  EXPECT_EQ(Restore("default", "Herr [PERSON_1]")["restored_text"], "Herr Markus Hoffmann");
}

TEST_F(AnonymizationApiTest, EntityLabelsSupersedeTheOldPlaceholderWhichStillRestores) {
  const std::string id = Detected("Paul Weber schreibt.");
  EXPECT_EQ(Anonymize(id)["anonymized_text"], "[PERSON_1] schreibt.");
  // The surface has odd spacing and casing, yet it still matches the detected name; the label
  // comes back upper-cased.
  const Reply label = backend_.Send("PUT", "/api/projects/default/entity-labels",
                                    Json{{"pii_type", "PERSON"}, {"surface", " paul  WEBER"},
                                         {"label", "mandant"}});
  ASSERT_EQ(label.status, 200) << label.body;
  EXPECT_EQ(label.json()["label"], "MANDANT");

  const Json again = Anonymize(id);
  EXPECT_EQ(again["anonymized_text"], "[MANDANT_1] schreibt.");
  // The mapping now holds the new labelled placeholder first and the old one second, marked as
  // superseded.
  ASSERT_EQ(again["mapping"].size(), 2u);
  EXPECT_EQ(again["mapping"][0]["placeholder"], "[MANDANT_1]");
  EXPECT_EQ(again["mapping"][0]["label"], "MANDANT");
  EXPECT_EQ(again["mapping"][1]["placeholder"], "[PERSON_1]");
  EXPECT_EQ(again["mapping"][1]["superseded_by"], "[MANDANT_1]");
  // Both placeholders still restore to the same value.
  EXPECT_EQ(Restore("default", "[PERSON_1] = [MANDANT_1]")["restored_text"],
            "Paul Weber = Paul Weber");
}

TEST_F(AnonymizationApiTest, ExportsTextWithItsQualityHeaders) {
  const std::string id = Detected("Mail anna@example.com");
  // Before any anonymization, export fails with ANONYMIZATION_NOT_FOUND.
  EXPECT_EQ(backend_.Get("/api/documents/" + id + "/export?format=txt&confirm_unverified=false")
                .json()["error_code"],
            "ANONYMIZATION_NOT_FOUND");
  Anonymize(id);

  const Json quality = backend_.Get("/api/documents/" + id + "/export-quality?format=txt").json();
  // With no unresolved surfaces, the export counts as verified and needs no confirmation.
  EXPECT_EQ(quality, (Json{{"requires_confirmation", false}, {"status", "verified"},
                           {"warning_codes", Json::array()}, {"unresolved_surfaces", Json::array()}}));
  const Reply file =
      backend_.Get("/api/documents/" + id + "/export?format=txt&confirm_unverified=false");
  ASSERT_EQ(file.status, 200) << file.body;
  EXPECT_EQ(file.body, "Mail [EMAIL_1]");
  // For pasted plain text, every counter header is zero or empty.
  EXPECT_EQ(file.header("X-Tavrin-Layout-Adjusted"), "0");
  EXPECT_EQ(file.header("X-Tavrin-Redacted-Scan"), "0");
  EXPECT_EQ(file.header("X-Tavrin-Attachments-Replaced"), "0");
  EXPECT_EQ(file.header("X-Tavrin-Interactive-Removed"), "{}");
  EXPECT_EQ(file.header("X-Tavrin-Quality-Status"), "verified");
  EXPECT_EQ(file.header("X-Tavrin-Warning-Codes"), "[]");
  EXPECT_NE(file.header("Content-Disposition").find("pasted-text_anonymized.txt"), std::string::npos);

  // A docx quality check is refused with 422 for this document.
  const Reply docx = backend_.Get("/api/documents/" + id + "/export-quality?format=docx");
  EXPECT_EQ(docx.status, 422);
  EXPECT_EQ(docx.json()["error_code"], "EXPORT_FORMAT_UNSUPPORTED");
}

TEST_F(AnonymizationApiTest, AnUnverifiedSurfaceNeedsConfirmation) {
  const std::string id = Detected("Mail anna@example.com");
  Anonymize(id);
  // Injects an unverified surface named "footer" through the test switches.
  ASSERT_EQ(backend_.Send("POST", "/__test/switches", Json{{"unverified_surfaces", {"footer"}}}).status,
            200);
  const Json quality = backend_.Get("/api/documents/" + id + "/export-quality?format=txt").json();
  EXPECT_EQ(quality["requires_confirmation"], true);
  EXPECT_EQ(quality["status"], "unverified");
  EXPECT_EQ(quality["unresolved_surfaces"], (Json{"footer"}));
  // Without confirmation the export is refused with 409; the confirmed export is served but keeps
  // the unverified status in its header.
  EXPECT_EQ(backend_.Get("/api/documents/" + id + "/export?format=txt&confirm_unverified=false").status,
            409);
  const Reply confirmed =
      backend_.Get("/api/documents/" + id + "/export?format=txt&confirm_unverified=true");
  EXPECT_EQ(confirmed.status, 200);
  EXPECT_EQ(confirmed.header("X-Tavrin-Quality-Status"), "unverified");
}

TEST_F(AnonymizationApiTest, ChangedFindingsMakeTheStoredResultStale) {
  const std::string id = Detected("Mail anna@example.com");
  Anonymize(id);
  const Json det = backend_.Get("/api/documents/" + id + "/detections").json()[0];
  // Rejecting the only finding changes the findings after the result was stored.
  ASSERT_EQ(backend_.Send("PATCH", "/api/documents/" + id + "/detections/" + det["id"].get<std::string>(),
                          Json{{"status", "rejected"}}).status,
            200);
  // Both the stored result and the export refuse with 409 ANONYMIZATION_STALE instead of serving
  // the old text.
  for (const std::string path : {"/anonymized", "/export?format=txt&confirm_unverified=false"}) {
    const Reply r = backend_.Get("/api/documents/" + id + path);
    EXPECT_EQ(r.status, 409) << path;
    EXPECT_EQ(r.json()["error_code"], "ANONYMIZATION_STALE") << path;
  }
  // Anonymizing again leaves the rejected address in the text and clears the stale state.
  EXPECT_EQ(Anonymize(id)["anonymized_text"], "Mail anna@example.com");
  EXPECT_EQ(backend_.Get("/api/documents/" + id + "/anonymized").status, 200);
}

TEST_F(AnonymizationApiTest, RestoresTextFilesIntoFiles) {
  const std::string id = Detected("Mail anna@example.com");
  Anonymize(id);
  // Each part is given as a name, content, filename and content type; plain form fields leave the
  // last two empty.
  const Reply r = backend_.Upload("/api/anonymization/deanonymize-file",
                                  {{"file", "Reply to [EMAIL_1] and [EMAIL_7]", "answer.txt", "text/plain"},
                                   {"project_id", "default", "", ""},
                                   {"allow_bracketless", "false", "", ""}});
  ASSERT_EQ(r.status, 200) << r.body;
  const Json j = r.json();
  EXPECT_EQ(j["input_text"], "Reply to [EMAIL_1] and [EMAIL_7]");
  EXPECT_EQ(j["restored_text"], "Reply to anna@example.com and [EMAIL_7]");
  EXPECT_EQ(j["unmatched_placeholders"], (Json{"[EMAIL_7]"}));
  // The unmatched placeholder is reported separately and produces no warning.
  EXPECT_EQ(j["warnings"], Json::array());
  EXPECT_EQ(j["download"]["filename"], "answer_restored.txt");
  EXPECT_EQ(j["download"]["mime_type"], "text/plain");
  EXPECT_EQ(j["download"]["format"], "txt");
  const std::string b64 = j["download"]["file_base64"];
  // The buffer is as long as the base64 text, which is more than the decoded bytes need; len then
  // gives the real size.
  std::string decoded(b64.size(), '\0');
  size_t len = 0;
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(),
                              b64.c_str(), b64.size(), nullptr, &len, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  decoded.resize(len);
  EXPECT_EQ(decoded, "Reply to anna@example.com and [EMAIL_7]");

  const Reply pdf = backend_.Upload("/api/anonymization/deanonymize-file",
                                    {{"file", "%PDF", "answer.pdf", "application/pdf"},
                                     {"project_id", "default", "", ""}});
  // A PDF upload is refused with 415.
  EXPECT_EQ(pdf.status, 415);

  ASSERT_EQ(backend_.Send("POST", "/__test/switches",
                          Json{{"restore_warnings", {"PDF_DOWNGRADED_TO_TXT"}}}).status,
            200);
  const Json warned = backend_.Upload("/api/anonymization/deanonymize-file",
                                      {{"file", "[EMAIL_1]", "a.txt", ""},
                                       {"project_id", "default", "", ""}}).json();
  EXPECT_EQ(warned["warnings"][0]["code"], "PDF_DOWNGRADED_TO_TXT");
  // With this warning the reply carries no download, while the different note below still gets
  // one.
  EXPECT_FALSE(warned.contains("download"));

  // The injected warning is a full object with code, message and params, and the reply must pass
  // it through unchanged.
  const Json note = Json::parse(R"({"code": "NEW_NOTE", "message": "New note.", "params": {"n": 1}})");
  ASSERT_EQ(backend_.Send("POST", "/__test/switches", Json{{"restore_warnings", Json::array({note})}}).status, 200);
  const Json noted = backend_.Upload("/api/anonymization/deanonymize-file",
                                     {{"file", "[EMAIL_1]", "a.txt", ""},
                                      {"project_id", "default", "", ""}}).json();
  // Json{note} would copy under clang and wrap under GCC.
  EXPECT_EQ(noted["warnings"], Json::array({note}));
  // The download name is built from the upload name with _restored added before the extension.
  EXPECT_EQ(noted["download"]["filename"], "a_restored.txt");
}

TEST_F(AnonymizationApiTest, ExportsTheMappingAsJsonAndCsv) {
  // A project with no anonymization yet has no mapping to export.
  EXPECT_EQ(backend_.Get("/api/projects/default/mapping/export?format=json&lang=en").json()["error_code"],
            "MAPPING_NOT_FOUND");
  const std::string id = Detected("Paul Weber, +49 30 1234567");
  Anonymize(id);
  // There is one entry per distinct value: the name and the phone number.
  EXPECT_EQ(backend_.Get("/api/projects/default/mapping").json()["entry_count"], 2);
  const Json json = Json::parse(
      backend_.Get("/api/projects/default/mapping/export?format=json&lang=en").body);
  ASSERT_EQ(json["entries"].size(), 2u);
  EXPECT_EQ(json["entries"][1]["original_text"], "+49 30 1234567");
  const Reply csv = backend_.Get("/api/projects/default/mapping/export?format=csv&lang=de");
  EXPECT_EQ(csv.header("Content-Type"), "text/csv; charset=utf-8");
  // lang=de gives German headers; fields are quoted, separated by semicolons and ended with CRLF,
  // and the value that starts with + is written with a leading apostrophe.
  EXPECT_EQ(csv.body,
            "\xEF\xBB\xBF\"Platzhalter\";\"Originaltext\";\"Typ\";\"Bezeichnung\";\"Ersetzt durch\"\r\n"
            "\"[PERSON_1]\";\"Paul Weber\";\"PERSON\";\"\";\"\"\r\n"
            "\"[PHONE_1]\";\"'+49 30 1234567\";\"PHONE\";\"\";\"\"\r\n");
}

}  // namespace
}  // namespace devbackend::testing
