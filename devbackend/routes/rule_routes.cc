/*
 * Registers the rule-list endpoints: listing, creating, switching a rule on or off, exporting and
 * importing CSV, and deleting. Create and import both pass each new rule through CheckRuleDraft
 * and FindClash, so both paths apply the same checks and clash rules. Every change runs in a
 * LoggedTransaction callback that also appends a processing-log entry, and a failed append returns
 * its error from that callback. Log entries carry ids, kinds and counts, never the rule's term.
 */
#include <variant>
#include <vector>

#include "routes/route_helpers.h"
#include "routes/routes.h"
#include "rules/rule_check.h"
#include "rules/rules_csv.h"
#include "storage/processing_log.h"
#include "storage/rules.h"

namespace devbackend {
namespace {

// Missing members take the create form's defaults: rule_type "term", case_sensitive false,
// whole_word true. enabled is not read, so it keeps RuleDraft's default of true. A missing kind or
// term is a 422 before any check runs.
ErrorOr<Rule> ParseNewRule(const Json& body) {
  RuleDraft draft;
  draft.rule_type = TRY(OptionalStringMember(body, "rule_type")).value_or("term");
  draft.kind = TRY(StringMember(body, "kind"));
  draft.term = TRY(StringMember(body, "term"));
  draft.pii_type = TRY(OptionalStringMember(body, "pii_type"));
  draft.label = TRY(OptionalStringMember(body, "label"));
  draft.case_sensitive = TRY(BoolMember(body, "case_sensitive", false));
  draft.whole_word = TRY(BoolMember(body, "whole_word", true));
  auto checked = CheckRuleDraft(draft);
  if (auto* problem = std::get_if<RuleProblem>(&checked)) {
    // The detail starts with the reason key the import reports for the same problem.
    return Invalid(problem->reason_key + ": " + problem->text);
  }
  // CheckRuleDraft's result holds either a RuleProblem or a Rule, so after the check above this
  // std::get cannot throw.
  return std::get<Rule>(checked);
}

// Checks against every stored rule. The opposite-kind detail starts with "kind_conflict", the same
// reason key the CSV import reports for that clash.
Status CheckConflicts(Connection& c, const Rule& rule) {
  switch (FindClash(ListRules(c), rule)) {
    case RuleClash::kOppositeKind:
      return Conflict("RULE_CONFLICT", "kind_conflict: the term is already on the opposite list");
    case RuleClash::kSameRule:
      return Conflict("RULE_CONFLICT", "This rule already exists.");
    case RuleClash::kNone:
      break;
  }
  return Ok();
}

ErrorOr<Rule> RequireRule(Connection& c, const std::string& id) {
  auto rule = FindRule(c, id);
  if (!rule) return NotFound("RULE_NOT_FOUND", "Rule not found.");
  return *rule;
}

// What the log keeps of a rule: its id and kind, never its term (which may
// be a name).
Json RuleDetails(const Rule& rule) {
  return Json{{"rule_id", rule.id}, {"kind", rule.kind}, {"rule_type", rule.rule_type}};
}

}  // namespace

void RegisterRuleRoutes(Router& r, Services& s) {
  r.Get("/api/rules", [&s](const ApiRequest&) -> ErrorOr<Json> {
    return s.db->With([](Connection& c) -> ErrorOr<Json> {
      Json list = Json::array();
      for (const Rule& rule : ListRules(c)) list.push_back(RuleJson(rule));
      return Json{{"rules", list}};
    });
  });

  r.Post("/api/rules", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    // The body is parsed and checked before the transaction opens, so a malformed rule never
    // touches the database.
    const Rule rule = TRY(ParseNewRule(TRY(req.JsonObject())));
    return LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<Json> {
      // The count is checked in the same transaction as the insert. It comes before the clash
      // check, so a full list answers RULE_LIMIT_EXCEEDED even for a duplicate.
      if (CountRules(c) >= kRuleLimit) {
        return Conflict("RULE_LIMIT_EXCEEDED", "The rule list is limited to 500 rules.");
      }
      TRY(CheckConflicts(c, rule));
      const Rule created = InsertRule(c, rule);
      // Logged after the insert, so the entry carries the id the database assigned.
      TRY(AppendLogEntry(c, "rule_created", {}, RuleDetails(created)));
      return RuleJson(created);
    });
  });

  r.Patch("/api/rules/{id}", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    // "enabled" has no fallback here, so a body without it, or with a non-boolean, gets a 422.
    const bool enabled = TRY(BoolMember(TRY(req.JsonObject()), "enabled"));
    return LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<Json> {
      Rule rule = TRY(RequireRule(c, req.param("id")));
      SetRuleEnabled(c, rule.id, enabled);
      // The returned rule is the copy read before the update, with only the flag changed.
      rule.enabled = enabled;
      TRY(AppendLogEntry(c, "rule_updated", {}, {{"rule_id", rule.id}, {"enabled", enabled}}));
      return RuleJson(rule);
    });
  });

  r.Raw("GET", "/api/rules/export", [&s](const ApiRequest& req, httplib::Response& res) {
    // Only an exact "de" selects the German form; "DE" or "de-DE" get the other one.
    const bool german = req.query("lang") == "de";
    auto csv = LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<std::string> {
      const std::vector<Rule> rules = ListRules(c);
      // Only the number of rules exported is logged.
      TRY(AppendLogEntry(c, "rules_exported", {}, {{"rules", rules.size()}}));
      return RulesCsv(rules, german);
    });
    // On failure no download headers are set; the client gets the JSON error instead.
    if (!csv.ok()) {
      WriteError(res, csv.error());
      return;
    }
    res.set_header("Content-Disposition", "attachment; filename=\"tavrin_rules.csv\"");
    // A byte-order mark makes spreadsheet programs read the file as UTF-8.
    res.set_content("\xEF\xBB\xBF" + csv.value(), "text/csv; charset=utf-8");
  });

  // Read as it arrives: a file far over the limit is never held, and gets
  // this route's answer rather than the server's bare size refusal.
  r.PostForm("/api/rules/import", "file", kRuleImportMaxBytes,
             [&s](const ApiRequest&, const FormPart& file) -> ErrorOr<Json> {
               switch (file.state) {
                 case FormPart::State::kTooLarge:
                   return ApiError{413, "RULE_IMPORT_TOO_LARGE", "The CSV exceeds the 1 MB import limit."};
                 case FormPart::State::kMissing:
                   return Invalid("the form needs a file part");
                 case FormPart::State::kRead:
                   break;
               }
               return LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<Json> {
                 // Row problems end up in result.errors and still give a 200 answer. Only a
                 // refused log entry makes the import answer with an error.
                 const RuleImportResult result = ImportRulesCsv(c, file.content);
                 TRY(AppendLogEntry(c, "rules_imported", {},
                                    {{"imported", result.imported},
                                     {"skipped", result.skipped},
                                     {"errors", result.errors.size()}}));
                 return RuleImportJson(result);
               });
             });

  r.Delete("/api/rules/{id}", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    return LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<Json> {
      // The rule is looked up first: an unknown id gives a 404, and the log entry can still name
      // the deleted rule's kind.
      const Rule rule = TRY(RequireRule(c, req.param("id")));
      DeleteRule(c, rule.id);
      TRY(AppendLogEntry(c, "rule_deleted", {}, RuleDetails(rule)));
      return Json{{"deleted", true}};
    });
  });
}

}  // namespace devbackend
