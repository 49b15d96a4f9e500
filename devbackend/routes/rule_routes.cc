#include "core/pii_types.h"
#include "core/text.h"
#include "routes/route_helpers.h"
#include "routes/routes.h"
#include "storage/processing_log.h"
#include "storage/rules.h"

namespace devbackend {
namespace {

// A rule problem; the detail starts with the reason key the rules import
// uses for the same problem.
ApiError RuleInvalid(const std::string& reason, const std::string& text) {
  return Invalid(reason + ": " + text);
}

ErrorOr<Rule> ParseNewRule(const Json& body) {
  Rule rule;
  rule.rule_type = TRY(OptionalStringMember(body, "rule_type")).value_or("term");
  rule.kind = TRY(StringMember(body, "kind"));
  rule.term = Trim(TRY(StringMember(body, "term")));
  rule.pii_type = TRY(OptionalStringMember(body, "pii_type"));
  const auto label = TRY(OptionalStringMember(body, "label"));
  rule.case_sensitive = TRY(BoolMember(body, "case_sensitive", false));
  rule.whole_word = TRY(BoolMember(body, "whole_word", true));

  if (rule.rule_type != "term" && rule.rule_type != "regex") {
    return RuleInvalid("bad_rule_type", "rule_type must be term or regex");
  }
  if (rule.kind != "never_flag" && rule.kind != "always_flag") {
    return RuleInvalid("bad_kind", "kind must be never_flag or always_flag");
  }
  if (rule.term.empty()) return RuleInvalid("empty_term", "the term is empty");
  if (rule.rule_type == "term") {
    const size_t length = CodePointCount(rule.term);
    if (length < 2) return RuleInvalid("term_too_short", "the term needs at least 2 characters");
    if (length > 200) return RuleInvalid("term_too_long", "the term may hold at most 200 characters");
  } else if (auto problem = CheckRulePattern(rule.term)) {
    return RuleInvalid(*problem, "the pattern cannot be used");
  }
  if (rule.pii_type && !IsPiiType(*rule.pii_type)) {
    return RuleInvalid("bad_pii_type", "unknown PII type");
  }
  if (label && !Trim(*label).empty()) {
    const std::string canonical = CanonicalLabel(*label);
    if (rule.kind != "always_flag") {
      return RuleInvalid("label_requires_always_flag", "a custom type needs an always-flag rule");
    }
    if (rule.pii_type) {
      return RuleInvalid("label_conflicts_pii_type", "a custom type replaces the PII type");
    }
    if (!IsValidLabel(canonical)) {
      return RuleInvalid("bad_label", "the type name needs 2 to 24 letters or underscores");
    }
    if (IsReservedLabel(canonical)) return RuleInvalid("label_reserved", "the type name is reserved");
    rule.label = canonical;
  }
  if (rule.kind == "always_flag" && !rule.pii_type && !rule.label) {
    return RuleInvalid("pii_type_required", "an always-flag rule needs a PII type");
  }
  return rule;
}

// The same term (ignoring case) of the same rule type is either the same
// rule again or the term on the opposite list; both are refused.
Status CheckConflicts(Connection& c, const Rule& rule) {
  const std::string term = ToLowerText(rule.term);
  for (const Rule& other : ListRules(c)) {
    if (other.rule_type != rule.rule_type || ToLowerText(other.term) != term) continue;
    if (other.kind != rule.kind) {
      return Conflict("RULE_CONFLICT", "kind_conflict: the term is already on the opposite list");
    }
    if (other.pii_type == rule.pii_type && other.label == rule.label) {
      return Conflict("RULE_CONFLICT", "This rule already exists.");
    }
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
    const Rule rule = TRY(ParseNewRule(TRY(req.JsonObject())));
    return s.db->Transaction([&](Connection& c) -> ErrorOr<Json> {
      if (CountRules(c) >= kRuleLimit) {
        return Conflict("RULE_LIMIT_EXCEEDED", "The rule list is limited to 500 rules.");
      }
      TRY(CheckConflicts(c, rule));
      const Rule created = InsertRule(c, rule);
      AppendLogEntry(c, "rule_created", {}, RuleDetails(created));
      return RuleJson(created);
    });
  });

  r.Patch("/api/rules/{id}", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const bool enabled = TRY(BoolMember(TRY(req.JsonObject()), "enabled"));
    return s.db->Transaction([&](Connection& c) -> ErrorOr<Json> {
      Rule rule = TRY(RequireRule(c, req.param("id")));
      SetRuleEnabled(c, rule.id, enabled);
      rule.enabled = enabled;
      AppendLogEntry(c, "rule_updated", {}, {{"rule_id", rule.id}, {"enabled", enabled}});
      return RuleJson(rule);
    });
  });

  r.Delete("/api/rules/{id}", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    return s.db->Transaction([&](Connection& c) -> ErrorOr<Json> {
      const Rule rule = TRY(RequireRule(c, req.param("id")));
      DeleteRule(c, rule.id);
      AppendLogEntry(c, "rule_deleted", {}, RuleDetails(rule));
      return Json{{"deleted", true}};
    });
  });
}

}  // namespace devbackend
