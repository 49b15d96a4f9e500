// Documents over HTTP: paste, sample, upload, read, delete, purge, and what
// survives a restart.

#include <gtest/gtest.h>

#include "tests/backend_process.h"

namespace devbackend::testing {
namespace {

Json Paste(const BackendProcess& b, const std::string& text, const Json& extra = Json::object()) {
  // Copies extra and then sets text, so a text key in extra is overwritten. Returns the created
  // document as JSON.
  Json body = extra;
  body["text"] = text;
  const Reply r = b.Send("POST", "/api/documents/paste", body);
  EXPECT_EQ(r.status, 200) << r.body;
  return r.json();
}

// A pasted document is stored as plain text in the default project, and reading it back returns
// exactly the created record.
TEST(DocumentsApiTest, PasteCreatesADocumentRecord) {
  BackendProcess backend;
  const Json doc = Paste(backend, "Hallo \xC3\xA4\xF0\x9F\x98\x80");
  EXPECT_EQ(doc["text"], "Hallo \xC3\xA4\xF0\x9F\x98\x80");
  EXPECT_EQ(doc["filename"], "pasted-text.txt");
  EXPECT_EQ(doc["mime_type"], "text/plain");
  // char_count counts code points: "Hallo " is 6, ä 1 and the emoji 1, which makes 8. Bytes would
  // give 12 and UTF-16 units 9.
  EXPECT_EQ(doc["char_count"], 8);
  EXPECT_EQ(doc["status"], "uploaded");
  // detection_inputs appears only after detection has run.
  EXPECT_FALSE(doc.contains("detection_inputs"));

  const Reply got = backend.Get("/api/documents/" + doc["id"].get<std::string>());
  EXPECT_EQ(got.json(), doc);

  const Json list = backend.Get("/api/projects/default/documents").json();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], doc["id"]);
  EXPECT_EQ(list[0]["mime_type"], "text/plain");
  EXPECT_TRUE(list[0]["created_at"].is_string());
}

TEST(DocumentsApiTest, RefusesBadDocumentRequests) {
  BackendProcess backend;
  struct Case {
    std::string path;
    Json body;
    int status;
    std::string code;
  };
  // Empty or non-string text and an unsupported sample language are validation errors (422). An
  // unknown project is 404.
  const std::vector<Case> cases = {
      {"/api/documents/paste", Json{{"text", ""}}, 422, "VALIDATION_ERROR"},
      {"/api/documents/paste", Json{{"text", 5}}, 422, "VALIDATION_ERROR"},
      {"/api/documents/paste", Json{{"text", "x"}, {"project_id", "nope"}}, 404, "PROJECT_NOT_FOUND"},
      {"/api/documents/sample", Json{{"lang", "fr"}}, 422, "VALIDATION_ERROR"},
  };
  for (const Case& c : cases) {
    const Reply r = backend.Send("POST", c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.body.dump();
    EXPECT_EQ(r.json()["error_code"], c.code) << r.body;
  }
  // Sent through the raw client because Send takes a Json value. A body that is not valid JSON
  // must also give 422.
  const Reply not_json = [&] {
    auto res = backend.Client()->Post("/api/documents/paste", backend.AuthHeaders(), "{oops",
                                      "application/json");
    return Reply{res->status, res->body, res->headers};
  }();
  EXPECT_EQ(not_json.status, 422);
  const Reply missing = backend.Get("/api/documents/does-not-exist");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json()["error_code"], "DOCUMENT_NOT_FOUND");
}

TEST(DocumentsApiTest, SampleLettersComeInBothLanguages) {
  BackendProcess backend;
  const Json de = backend.Send("POST", "/api/documents/sample", Json{{"lang", "de"}}).json();
  const Json en = backend.Send("POST", "/api/documents/sample", Json{{"lang", "en"}}).json();
  // Only a salutation in each language is checked.
  EXPECT_NE(de["text"].get<std::string>().find("Sehr geehrte"), std::string::npos);
  EXPECT_NE(en["text"].get<std::string>().find("Dear"), std::string::npos);
}

TEST(DocumentsApiTest, UploadReadsTextFilesAndRefusesOthers) {
  BackendProcess backend;
  // The file's bytes are not valid UTF-8. They must come back as the UTF-8 encoding of the same
  // characters.
  const Reply latin1 = backend.Upload("/api/documents/upload",
                                      {{"file", "Gr\xFC\xDF" "e", "brief.txt", "text/plain"},
                                       {"project_id", "default", "", ""}});
  ASSERT_EQ(latin1.status, 200) << latin1.body;
  EXPECT_EQ(latin1.json()["text"], "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(latin1.json()["filename"], "brief.txt");

  // No content type is given, and text/csv comes back, in line with the .csv name.
  const Reply csv = backend.Upload("/api/documents/upload",
                                   {{"file", "name,mail\nAnna,a@b.de\n", "list.csv", ""}});
  EXPECT_EQ(csv.json()["mime_type"], "text/csv");

  // Refused with a code of the stand-in's own, whose message the frontend
  // shows: the general code's fixed text would name .pdf and .docx as read.
  for (const char* name : {"scan.pdf", "letter.docx"}) {
    // Both names are refused with 415, though their content is the same few bytes.
    const Reply refused = backend.Upload("/api/documents/upload", {{"file", "%PDF-1.7", name, ""}});
    EXPECT_EQ(refused.status, 415) << name;
    EXPECT_EQ(refused.json()["error_code"], "STAND_IN_PLAIN_TEXT_ONLY") << name;
    EXPECT_EQ(refused.json()["detail"],
              "The bundled stand-in backend reads plain-text files only (.txt, .csv). Other formats "
              "need the full Tavrin backend.")
        << name;
  }

  // A form with no file part is a validation error.
  const Reply no_file = backend.Upload("/api/documents/upload", {{"project_id", "default", "", ""}});
  EXPECT_EQ(no_file.status, 422);
}

// The refuse_upload switch refuses only the named file, with PASSWORD_PROTECTED. Another name goes
// through.
TEST(DocumentsApiTest, ASwitchRefusesOneNamedUpload) {
  BackendProcess backend(LaunchOptions().Args(
      {"--test-switches", R"({"refuse_upload": {"filename": "locked.txt"}})"}));
  const Reply refused = backend.Upload("/api/documents/upload", {{"file", "x", "locked.txt", ""}});
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.json()["error_code"], "PASSWORD_PROTECTED");
  EXPECT_EQ(backend.Upload("/api/documents/upload", {{"file", "x", "open.txt", ""}}).status, 200);
}

// Purging keeps the document in the project list, marked purged, but it can no longer be opened.
// Deleting removes it from the list, and a second delete gives 404.
TEST(DocumentsApiTest, DeleteAndPurge) {
  BackendProcess backend;
  const std::string a = Paste(backend, "first")["id"];
  const std::string b = Paste(backend, "second")["id"];

  // purge_mapping false leaves the project's mapping in place.
  EXPECT_EQ(backend.Send("POST", "/api/documents/" + b + "/purge", Json{{"purge_mapping", false}}).status,
            200);
  EXPECT_EQ(backend.Get("/api/documents/" + b).status, 404) << "a purged document cannot be opened";
  Json list = backend.Get("/api/projects/default/documents").json();
  ASSERT_EQ(list.size(), 2u);
  // The first list entry is the purged document, that is, the later of the two pastes.
  EXPECT_EQ(list[0]["status"], "purged");

  EXPECT_EQ(backend.Delete("/api/documents/" + a).status, 200);
  // A purged document can still be deleted.
  EXPECT_EQ(backend.Delete("/api/documents/" + b).status, 200);
  EXPECT_EQ(backend.Delete("/api/documents/" + b).status, 404);
  EXPECT_TRUE(backend.Get("/api/projects/default/documents").json().empty());
}

// Documents, detections, the anonymization, the mapping and the settings written by one process
// are read back by a second process on the same data directory.
TEST(DocumentsApiTest, DataSurvivesARestart) {
  // The directory outlives both backends, so the second one reads what the first one wrote.
  const TempDataDir temp;
  const std::filesystem::path& dir = temp.path();
  std::string doc_id, project_id;
  {
    // This backend exists only inside the block, so it has stopped before the second backend
    // starts on the same directory.
    BackendProcess first(LaunchOptions().DataDir(dir));
    project_id = first.Send("POST", "/api/projects", Json{{"name", "Akte 7"}}).json()["id"];
    doc_id = Paste(first, "Mail anna@example.com", Json{{"project_id", project_id}})["id"];
    const Reply detect = first.PostEmpty("/api/documents/" + doc_id + "/detect");
    ASSERT_EQ(detect.status, 200);
    ASSERT_EQ(first.Send("POST", "/api/documents/" + doc_id + "/anonymize", Json::object()).status, 200);
    ASSERT_EQ(first.Send("PUT", "/api/settings", Json{{"ui_language", "de"}}).status, 200);
  }
  BackendProcess second(LaunchOptions().DataDir(dir));
  const Json doc = second.Get("/api/documents/" + doc_id).json();
  EXPECT_EQ(doc["text"], "Mail anna@example.com");
  EXPECT_EQ(doc["status"], "anonymized");
  EXPECT_EQ(second.Get("/api/documents/" + doc_id + "/detections").json().size(), 1u);
  EXPECT_EQ(second.Get("/api/documents/" + doc_id + "/anonymized").json()["anonymized_text"],
            "Mail [EMAIL_1]");
  EXPECT_EQ(second.Get("/api/projects/" + project_id).json()["has_mapping"], true);
  EXPECT_EQ(second.Get("/api/settings").json()["ui_language"], "de");
  // The mapping stored before the restart still restores the placeholder.
  const Reply restored = second.Send("POST", "/api/anonymization/deanonymize",
                                     Json{{"project_id", project_id}, {"text", "Hi [EMAIL_1]"}});
  EXPECT_EQ(restored.json()["restored_text"], "Hi anna@example.com");
}

}  // namespace
}  // namespace devbackend::testing
