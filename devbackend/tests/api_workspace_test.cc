// Projects, review edits, entity labels, batches, rules, profiles and
// settings over HTTP.

#include <gtest/gtest.h>

#include "tests/backend_process.h"

namespace devbackend::testing {
namespace {

// gtest builds a new fixture for each TEST_F, so every test below talks to its own backend_
// object; counts such as the single default project or the two stored rules rely on starting
// without another test's writes.
class WorkspaceApiTest : public ::testing::Test {
 protected:
  // EXPECT rather than ASSERT: a wrong status is reported with the body, and the test goes on with
  // whatever JSON the reply holds, so one failure does not hide later ones.
  Json Ok(const Reply& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
  // Pastes the text into the default project, runs detection on it and returns the new document's
  // id; the detection list itself is left to the caller to read.
  std::string Detected(const std::string& text) {
    const std::string id =
        Ok(backend_.Send("POST", "/api/documents/paste", Json{{"text", text}}))["id"];
    EXPECT_EQ(backend_.PostEmpty("/api/documents/" + id + "/detect").status, 200);
    return id;
  }
  // Starts from a case-insensitive, whole-word never_flag term rule with no type or label;
  // update() overwrites only the keys given, so NewRule({{"term", "Acme"}}) differs from the
  // defaults in its term alone.
  Json NewRule(const Json& fields) {
    Json body{{"kind", "never_flag"}, {"pii_type", nullptr}, {"case_sensitive", false},
              {"whole_word", true}, {"rule_type", "term"}, {"label", nullptr}};
    body.update(fields);
    return body;
  }

  // A rule to create and the answer it gets: the status, and for a refusal
  // the error code (409) or the start of the detail (422).
  struct RuleCase {
    Json fields;
    int status;
    // Ignored for a 200, where the case names no refusal.
    std::string detail_or_code;
  };
  // The cases are posted in order to the same backend, so every rule accepted earlier is already
  // stored when a later case is checked for a clash. For 422, rfind(text, 0) == 0 holds only when
  // the detail begins with that text.
  void ExpectRuleAnswers(const std::vector<RuleCase>& cases) {
    for (const RuleCase& c : cases) {
      const Reply r = backend_.Send("POST", "/api/rules", NewRule(c.fields));
      EXPECT_EQ(r.status, c.status) << c.fields.dump() << ": " << r.body;
      if (c.status == 422) {
        EXPECT_EQ(r.json()["detail"].get<std::string>().rfind(c.detail_or_code, 0), 0u) << r.body;
      } else if (c.status == 409) {
        EXPECT_EQ(r.json()["error_code"], c.detail_or_code);
      }
    }
  }

  // The backend each test of the fixture sends its requests to.
  BackendProcess backend_;
};

// The default project always exists and cannot be deleted, and a new project's name is trimmed and
// must not be blank.
TEST_F(WorkspaceApiTest, Projects) {
  Json list = Ok(backend_.Get("/api/projects"));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], "default");
  EXPECT_EQ(list[0]["has_mapping"], false);
  EXPECT_EQ(list[0]["mapping_destroyed_at"], nullptr);

  // "  Akte Meier " comes back as "Akte Meier": spaces at both ends are dropped.
  const Json p = Ok(backend_.Send("POST", "/api/projects", Json{{"name", "  Akte Meier "}}));
  EXPECT_EQ(p["name"], "Akte Meier");
  EXPECT_EQ(p["document_count"], 0);
  const std::string id = p["id"];
  // The paste names the project, so its document_count goes from 0 to 1.
  Ok(backend_.Send("POST", "/api/documents/paste", Json{{"text", "x"}, {"project_id", id}}));
  EXPECT_EQ(Ok(backend_.Get("/api/projects/" + id))["document_count"], 1);
  EXPECT_EQ(Ok(backend_.Send("PATCH", "/api/projects/" + id, Json{{"name", "Neu"}}))["name"], "Neu");
  EXPECT_EQ(backend_.Send("POST", "/api/projects", Json{{"name", " "}}).status, 422);

  // Deleting the default project is refused with 409, unlike the new one.
  const Reply keep = backend_.Delete("/api/projects/default");
  EXPECT_EQ(keep.status, 409);
  EXPECT_EQ(Ok(backend_.Delete("/api/projects/" + id))["deleted"], true);
  EXPECT_EQ(backend_.Get("/api/projects/" + id).json()["error_code"], "PROJECT_NOT_FOUND");
  // After the deletion only the default project is listed again.
  EXPECT_EQ(Ok(backend_.Get("/api/projects")).size(), 1u);
}

TEST_F(WorkspaceApiTest, ReviewEdits) {
  const std::string id = Detected("Paul Weber, Geburtstag 02.07.1981, anna@example.com");
  const std::string base = "/api/documents/" + id + "/detections";
  Json list = Ok(backend_.Get(base));
  ASSERT_EQ(list.size(), 3u);
  // The first listed detection is the one every edit below changes.
  const std::string person = list[0]["id"];

  Json d = Ok(backend_.Send("PATCH", base + "/" + person, Json{{"status", "confirmed"}}));
  EXPECT_EQ(d["status"], "confirmed");
  // The custom label is sent in lower case and comes back in upper case, stored inside the
  // metadata_json string, which is parsed again here.
  d = Ok(backend_.Send("PATCH", base + "/" + person,
                       Json{{"pii_type", "OTHER"}, {"custom_label", "mandant"}}));
  EXPECT_EQ(d["pii_type"], "OTHER");
  EXPECT_EQ(Json::parse(d["metadata_json"].get<std::string>())["custom_label"], "MANDANT");
  // An unknown status is refused as invalid (422), an unknown detection id as not found (404).
  EXPECT_EQ(backend_.Send("PATCH", base + "/" + person, Json{{"status", "maybe"}}).status, 422);
  EXPECT_EQ(backend_.Send("PATCH", base + "/nope", Json{{"status", "rejected"}}).status, 404);

  // A manual mark takes the document's own characters; "Geburtstag" spans 12 to 22.
  const Json manual = Ok(backend_.Send(
      "POST", base, Json{{"start", 12}, {"end", 22}, {"text", "Geburtstag"}, {"pii_type", "LOCATION"}}));
  EXPECT_EQ(manual["text"], "Geburtstag");
  EXPECT_EQ(manual["source"], "manual");
  EXPECT_EQ(manual["status"], "confirmed");
  // The text is 51 characters long ("Paul Weber, " 12, "Geburtstag" to 22, " 02.07.1981," to 34,
  // the address to 51), so an end of 500 lies outside it and is refused.
  EXPECT_EQ(backend_.Send("POST", base, Json{{"start", 5}, {"end", 500}, {"pii_type", "PERSON"}}).status,
            422);

  EXPECT_EQ(Ok(backend_.Get("/api/documents/" + id + "/residual-risk"))["flagged"], true)
      << "a date next to a location";

  EXPECT_EQ(Ok(backend_.Send("POST", base + "/bulk-update",
                             Json{{"action", "confirm_high_confidence"}, {"confidence_threshold", 0.9}}))
                ["updated_count"],
            1);  // the e-mail address (0.97); the date has 0.85
  // Only the date is left to confirm: the first detection was confirmed by hand, the manual mark
  // was created confirmed and the address by the threshold above.
  EXPECT_EQ(Ok(backend_.Send("POST", base + "/bulk-update", Json{{"action", "confirm_all"}}))["updated_count"],
            1);
  // Resetting counts every detection: the three found plus the manual mark.
  EXPECT_EQ(Ok(backend_.Send("POST", base + "/bulk-update", Json{{"action", "reset_all"}}))["updated_count"],
            4);
  // An unknown bulk action is refused, not ignored.
  EXPECT_EQ(backend_.Send("POST", base + "/bulk-update", Json{{"action", "explode"}}).status, 422);
}

TEST_F(WorkspaceApiTest, EntityLabels) {
  const std::string base = "/api/projects/default/entity-labels";
  struct Case {
    std::string label;
    int status;
    std::string detail_part;
  };
  // The same surface is labelled in each case; only "Mandant" is accepted, and the lower-case
  // "person" is still taken as reserved.
  for (const Case& c : {Case{"Mandant", 200, ""}, Case{"X", 422, "label_invalid"},
                        Case{"KUNDE1", 422, "label_invalid"}, Case{"person", 422, "label_reserved"},
                        Case{"ORG", 422, "label_reserved"}}) {
    const Reply r = backend_.Send("PUT", base, Json{{"pii_type", "PERSON"}, {"surface", "Paul Weber"},
                                                    {"label", c.label}});
    EXPECT_EQ(r.status, c.status) << c.label << ": " << r.body;
    if (c.status == 422) {
      EXPECT_EQ(r.json()["error_code"], "ENTITY_LABEL_INVALID");
      // Unlike the rule cases, the detail need only contain the part, anywhere.
      EXPECT_NE(r.json()["detail"].get<std::string>().find(c.detail_part), std::string::npos);
    }
  }
  // The same type and surface updates the one override.
  const Json updated = Ok(backend_.Send("PUT", base, Json{{"pii_type", "PERSON"},
                                                          {"surface", "paul weber"}, {"label", "KUNDE_A"}}));
  // Still one override: "paul weber" met the stored "Paul Weber" and changed its label instead of
  // adding a second one.
  Json list = Ok(backend_.Get(base));
  EXPECT_EQ(list["limit"], 200);
  ASSERT_EQ(list["overrides"].size(), 1u);
  EXPECT_EQ(list["overrides"][0]["label"], "KUNDE_A");

  // 199 new surfaces beside the existing override fill the list to the limit of 200, so the next
  // new surface is the 201st and is refused with 409.
  for (int i = 1; i < 200; ++i) {
    ASSERT_EQ(backend_.Send("PUT", base, Json{{"pii_type", "PERSON"}, {"surface", "Name " + std::to_string(i)},
                                              {"label", "KUNDE"}}).status,
              200);
  }
  const Reply full = backend_.Send("PUT", base, Json{{"pii_type", "PERSON"}, {"surface", "one more"},
                                                     {"label", "KUNDE"}});
  EXPECT_EQ(full.status, 409);
  EXPECT_EQ(full.json()["error_code"], "ENTITY_LABEL_LIMIT_EXCEEDED");

  EXPECT_EQ(Ok(backend_.Delete(base + "/" + updated["id"].get<std::string>()))["deleted"], true);
  // The second deletion of the same id finds nothing and answers 404.
  EXPECT_EQ(backend_.Delete(base + "/" + updated["id"].get<std::string>()).status, 404);
}

TEST_F(WorkspaceApiTest, Batches) {
  // One item of 60000000 bytes fails the preflight, and the whole batch is refused.
  const Reply too_big = backend_.Send(
      "POST", "/api/batches",
      Json{{"project_id", "default"}, {"items", {{{"filename", "huge.pdf"}, {"size_bytes", 60000000}}}}});
  EXPECT_EQ(too_big.status, 422);
  EXPECT_EQ(too_big.json()["error_code"], "BATCH_PREFLIGHT_FAILED");

  const Json batch = Ok(backend_.Send(
      "POST", "/api/batches",
      Json{{"project_id", "default"},
           {"items", {{{"filename", "a.txt"}, {"size_bytes", 5}}, {{"filename", "b.txt"}, {"size_bytes", 7}},
                      {{"filename", "c.txt"}, {"size_bytes", 9}}}}}));
  // A new batch runs at once, its items queued at positions 0, 1 and 2 in the order sent.
  EXPECT_EQ(batch["status"], "running");
  ASSERT_EQ(batch["items"].size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(batch["items"][i]["position"], i);
    EXPECT_EQ(batch["items"][i]["status"], "queued");
  }
  const std::string id = batch["id"];
  const std::string first = batch["items"][0]["id"];

  // The upload names the first item, which then reports uploaded and the new document's id.
  const Json doc = Ok(backend_.Upload("/api/documents/upload",
                                      {{"file", "Hallo", "a.txt", "text/plain"},
                                       {"project_id", "default", "", ""},
                                       {"batch_item_id", first, "", ""}}));
  Json got = Ok(backend_.Get("/api/batches/" + id));
  EXPECT_EQ(got["items"][0]["status"], "uploaded");
  EXPECT_EQ(got["items"][0]["document_id"], doc["id"]);

  // Changing one item answers with the whole batch, so the item is read from its list.
  got = Ok(backend_.Send("PATCH", "/api/batches/" + id + "/items/" + batch["items"][1]["id"].get<std::string>(),
                         Json{{"status", "failed"}, {"error_code", "PASSWORD_PROTECTED"}}));
  EXPECT_EQ(got["items"][1]["error_code"], "PASSWORD_PROTECTED");
  EXPECT_EQ(backend_.Send("PATCH", "/api/batches/" + id + "/items/nope", Json{{"status", "failed"}}).status,
            404);

  // The status filter lists the batch only while it runs; the unfiltered list still holds it once
  // completed.
  Json running = Ok(backend_.Get("/api/batches?project_id=default&status=running"));
  ASSERT_EQ(running["batches"].size(), 1u);
  EXPECT_EQ(Ok(backend_.Send("PATCH", "/api/batches/" + id, Json{{"status", "completed"}}))["status"],
            "completed");
  EXPECT_TRUE(Ok(backend_.Get("/api/batches?project_id=default&status=running"))["batches"].empty());
  EXPECT_EQ(Ok(backend_.Get("/api/batches"))["batches"].size(), 1u);
  EXPECT_EQ(Ok(backend_.Delete("/api/batches/" + id))["deleted"], true);
  EXPECT_EQ(backend_.Get("/api/batches/" + id).status, 404);
}

TEST_F(WorkspaceApiTest, RuleValidation) {
  // "acme gmbh" clashes with "Acme GmbH" because both match regardless of case, and the
  // always_flag variant clashes with it too, whatever its kind and type.
  ExpectRuleAnswers({
      {{{"term", "A"}}, 422, "term_too_short"},
      {{{"term", std::string(201, 'a')}}, 422, "term_too_long"},
      {{{"term", "(x"}, {"rule_type", "regex"}}, 422, "bad_pattern"},
      {{{"term", "a*"}, {"rule_type", "regex"}}, 422, "pattern_matches_empty"},
      {{{"term", "Acme"}, {"kind", "always_flag"}}, 422, "pii_type_required"},
      {{{"term", "Acme"}, {"label", "FIRMA"}}, 422, "label_requires_always_flag"},
      {{{"term", "Acme"}, {"kind", "always_flag"}, {"label", "FIRMA"}, {"pii_type", "PERSON"}},
       422, "label_conflicts_pii_type"},
      {{{"term", "Acme"}, {"kind", "always_flag"}, {"label", "EMAIL"}}, 422, "label_reserved"},
      {{{"term", "Acme"}, {"pii_type", "NOPE"}}, 422, "bad_pii_type"},
      {{{"term", "Acme GmbH"}}, 200, ""},
      {{{"term", "acme gmbh"}}, 409, "RULE_CONFLICT"},
      {{{"term", "ACME GmbH"}, {"kind", "always_flag"}, {"pii_type", "ORGANIZATION"}}, 409, "RULE_CONFLICT"},
      {{{"term", "Projekt Falke"}, {"kind", "always_flag"}, {"label", "projekt"}}, 200, ""},
  });
  // Only the two cases that answered 200 were stored; no refusal left a rule behind.
  Json rules = Ok(backend_.Get("/api/rules"))["rules"];
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0]["enabled"], true);
  EXPECT_EQ(rules[0]["hit_count"], 0);
  EXPECT_EQ(rules[0]["last_hit_at"], nullptr);
  // The label is stored in upper case, "projekt" as "PROJEKT".
  EXPECT_EQ(rules[1]["label"], "PROJEKT");
  const std::string id = rules[0]["id"];
  EXPECT_EQ(Ok(backend_.Send("PATCH", "/api/rules/" + id, Json{{"enabled", false}}))["enabled"], false);
  EXPECT_EQ(Ok(backend_.Delete("/api/rules/" + id))["deleted"], true);
  EXPECT_EQ(backend_.Delete("/api/rules/" + id).status, 404);
}

// What a rule matches decides what it clashes with; the limits count
// characters, whatever their bytes.
TEST_F(WorkspaceApiTest, RuleClashesFollowWhatTheRulesMatch) {
  // Builds a string of `times` copies of `text`, so a limit can be probed with characters that
  // take two bytes in UTF-8.
  const auto repeat = [](std::string_view text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
  };
  // \d and \D match different text and may coexist; the same \d pattern as always_flag clashes.
  // The two case-sensitive terms match different text, but the case-insensitive "Acme" matches
  // both. 260 'ä' are 520 bytes yet pass, 501 'ö' do not, and a term of 200 'ä' passes while 201
  // 'ö' do not: the limits count characters.
  ExpectRuleAnswers({
      {{{"term", "AZ-\\d{4}"}, {"rule_type", "regex"}}, 200, ""},
      {{{"term", "AZ-\\D{4}"}, {"rule_type", "regex"}}, 200, ""},
      {{{"term", "AZ-\\d{4}"}, {"rule_type", "regex"}, {"kind", "always_flag"}, {"pii_type", "CASE_NUMBER"}},
       409, "RULE_CONFLICT"},
      {{{"term", "ACME"}, {"case_sensitive", true}}, 200, ""},
      {{{"term", "acme"}, {"case_sensitive", true}}, 200, ""},
      {{{"term", "Acme"}}, 409, "RULE_CONFLICT"},
      {{{"term", repeat("ä", 260)}, {"rule_type", "regex"}}, 200, ""},
      {{{"term", repeat("ö", 501)}, {"rule_type", "regex"}}, 422, "pattern_too_long"},
      {{{"term", repeat("ä", 200)}}, 200, ""},
      {{{"term", repeat("ö", 201)}}, 422, "term_too_long"},
  });
  // Six rules: the two regexes, the two case-sensitive terms and the two long 'ä' rules.
  EXPECT_EQ(Ok(backend_.Get("/api/rules"))["rules"].size(), 6u);
}

TEST_F(WorkspaceApiTest, ProfilesApplyDefaultsAndRules) {
  const std::string keep = Ok(backend_.Send("POST", "/api/rules", NewRule({{"term", "Acme"}})))["id"];
  const std::string drop = Ok(backend_.Send("POST", "/api/rules", NewRule({{"term", "Beta"}})))["id"];
  const Json body{{"name", "Kanzlei"}, {"pii_types", {"PERSON", "EMAIL"}}, {"threshold", 0.65},
                  {"detection_language", "de"}, {"detection_depth", "fast"},
                  {"rule_ids", {keep, "gone-rule"}}};
  // The unknown rule id is kept in the profile as given; the same body posted again clashes on its
  // name.
  const Json profile = Ok(backend_.Send("POST", "/api/profiles", body));
  EXPECT_EQ(profile["rule_ids"], (Json{keep, "gone-rule"}));
  EXPECT_EQ(backend_.Send("POST", "/api/profiles", body).status, 409);
  const std::string id = profile["id"];

  // Applying reports the rule ids it could not find, copies the defaults into the settings and
  // leaves enabled only the listed rules, so the unlisted rule is disabled.
  const Json applied = Ok(backend_.PostEmpty("/api/profiles/" + id + "/apply"));
  EXPECT_EQ(applied["missing_rule_ids"], (Json{"gone-rule"}));
  const Json settings = Ok(backend_.Get("/api/settings"));
  EXPECT_EQ(settings["default_pii_types"], (Json{"PERSON", "EMAIL"}));
  // The settings hold the threshold as the string "0.65", while the profile keeps the number.
  EXPECT_EQ(settings["default_threshold"], "0.65");
  EXPECT_EQ(settings["detection_language"], "de");
  EXPECT_EQ(settings["detection_depth"], "fast");
  Json rules = Ok(backend_.Get("/api/rules"))["rules"];
  EXPECT_EQ(rules[0]["enabled"], true);
  EXPECT_EQ(rules[1]["enabled"], false) << drop;

  const Json preset = Ok(backend_.Send(
      "POST", "/api/profiles/apply-preset",
      Json{{"pii_types", {"PERSON"}}, {"threshold", 0.5}, {"detection_language", "both"},
           {"detection_depth", "thorough"}}));
  // After the apply only the listed rule was still enabled, and the preset, which names no rules,
  // reports one disabled.
  EXPECT_EQ(preset["rules_disabled"], 1);
  EXPECT_EQ(Ok(backend_.Get("/api/settings"))["default_threshold"], "0.5");

  EXPECT_EQ(Ok(backend_.Send("PATCH", "/api/profiles/" + id, Json{{"name", "Umbenannt"}}))["name"],
            "Umbenannt");
  EXPECT_EQ(Ok(backend_.Get("/api/profiles"))["profiles"][0]["threshold"], 0.65)
      << "a rename keeps the settings";
  Json second = body;
  second["name"] = "Zweites";
  Ok(backend_.Send("POST", "/api/profiles", second));
  // A rename to a name another profile already has is refused with 409.
  EXPECT_EQ(backend_.Send("PATCH", "/api/profiles/" + id, Json{{"name", "Zweites"}}).status, 409);
  EXPECT_EQ(Ok(backend_.Delete("/api/profiles/" + id))["deleted"], true);
}

TEST_F(WorkspaceApiTest, SettingsTakeOneKeyAndAnswerTheWholeRecord) {
  const Json before = Ok(backend_.Get("/api/settings"));
  EXPECT_EQ(before["ui_language"], "en");
  // One key is sent, yet the answer is the whole record, with the keys not sent unchanged and the
  // computed ones such as system_ram_gb included.
  const Json after = Ok(backend_.Send("PUT", "/api/settings", Json{{"default_threshold", "0.7"}}));
  EXPECT_EQ(after["default_threshold"], "0.7");
  EXPECT_EQ(after["ui_language"], "en");
  EXPECT_TRUE(after.contains("system_ram_gb"));
  // Keys the backend sets itself are refused with 422 rather than ignored.
  EXPECT_EQ(backend_.Send("PUT", "/api/settings", Json{{"gpu_available", true}}).status, 422);
  EXPECT_EQ(backend_.Send("PUT", "/api/settings", Json{{"key_backup_done", true}}).status, 422);
  EXPECT_EQ(Ok(backend_.Get("/api/security/status")),
            (Json{{"has_key", true}, {"key_recovery_needed", false}, {"credential_store_unavailable", false}}));
}

// The file itself; what an import does with it is the client contract test's and the CSV unit tests'.
TEST_F(WorkspaceApiTest, RulesExportAsASpreadsheetReadyFile) {
  // The term begins with '=', so the export below must show how such a cell is written.
  ASSERT_EQ(backend_.Send("POST", "/api/rules", NewRule({{"term", "=Kanzlei()"}})).status, 200);
  for (const char* lang : {"en", "de"}) {
    SCOPED_TRACE(lang);
    const Reply csv = backend_.Get(std::string("/api/rules/export?lang=") + lang);
    ASSERT_EQ(csv.status, 200);
    EXPECT_EQ(csv.header("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(csv.header("Content-Disposition"), "attachment; filename=\"tavrin_rules.csv\"");
    const std::string delimiter = std::string(lang) == "de" ? ";" : ",";
    // Each file begins with the UTF-8 byte order mark and a quoted header; the German file
    // separates fields with ';', the English one with ','.
    EXPECT_EQ(csv.body.rfind("\xEF\xBB\xBF\"term\"" + delimiter, 0), 0u) << csv.body;
    // The exported term carries an apostrophe before '=', so a spreadsheet reads it as text and
    // not as a formula.
    EXPECT_NE(csv.body.find("\"'=Kanzlei()\""), std::string::npos) << csv.body;
  }

  // The file travels in the part "file"; a form without it is refused.
  EXPECT_EQ(backend_.Upload("/api/rules/import", {{"other", "term\n", "", ""}}).status, 422);
}

}  // namespace
}  // namespace devbackend::testing
