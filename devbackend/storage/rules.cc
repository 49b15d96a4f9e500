/*
 * Stores custom detection rules and feeds the enabled ones to detection. Read maps a row of
 * kColumns back to a Rule and turns the 0/1 integer flags into bools, while inserts and toggles
 * write those flags as int64. After a run, RecordRuleHits adds the hit counts. EnabledRuleSpecs
 * and RuleSignature both derive from ListRules, so they see the same rules in creation order.
 */
#include "storage/rules.h"

#include <algorithm>

#include "core/ids.h"

namespace devbackend {
namespace {

constexpr const char* kColumns =
    "id, term, rule_type, kind, pii_type, label, case_sensitive, whole_word, enabled, hit_count, "
    "last_hit_at";

Rule Read(const Row& r) {
  Rule rule;
  rule.id = r.text(0);
  rule.term = r.text(1);
  rule.rule_type = r.text(2);
  rule.kind = r.text(3);
  rule.pii_type = r.optional_text(4);
  rule.label = r.optional_text(5);
  // Any nonzero stored value reads as true.
  rule.case_sensitive = r.integer(6) != 0;
  rule.whole_word = r.integer(7) != 0;
  rule.enabled = r.integer(8) != 0;
  rule.hit_count = r.integer(9);
  rule.last_hit_at = r.optional_text(10);
  return rule;
}

}  // namespace

std::vector<Rule> ListRules(Connection& c) {
  std::vector<Rule> out;
  c.Query(std::string("SELECT ") + kColumns + " FROM rules ORDER BY created_at, rowid", {},
          [&](const Row& r) { out.push_back(Read(r)); });
  return out;
}

std::optional<Rule> FindRule(Connection& c, const std::string& id) {
  std::optional<Rule> out;
  c.Query(std::string("SELECT ") + kColumns + " FROM rules WHERE id = ?", {id},
          [&](const Row& r) { out = Read(r); });
  return out;
}

int64_t CountRules(Connection& c) { return c.QueryInt("SELECT COUNT(*) FROM rules").value_or(0); }

Rule InsertRule(Connection& c, Rule rule) {
  // A fresh UUID replaces any caller id, and hit_count is stored as 0 with last_hit_at left NULL,
  // whatever the rule passed in carries.
  rule.id = NewUuid();
  c.Execute(
      "INSERT INTO rules (id, term, rule_type, kind, pii_type, label, case_sensitive, "
      "whole_word, enabled, hit_count, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?)",
      {rule.id, rule.term, rule.rule_type, rule.kind, OptionalText(rule.pii_type),
       OptionalText(rule.label), int64_t{rule.case_sensitive}, int64_t{rule.whole_word},
       int64_t{rule.enabled}, NowIso()});
  return rule;
}

void SetRuleEnabled(Connection& c, const std::string& id, bool enabled) {
  c.Execute("UPDATE rules SET enabled = ? WHERE id = ?", {int64_t{enabled}, id});
}

void DeleteRule(Connection& c, const std::string& id) {
  c.Execute("DELETE FROM rules WHERE id = ?", {id});
}

void RecordRuleHits(Connection& c, const std::map<std::string, int64_t>& hits) {
  // One timestamp serves the whole batch, so every rule updated in one call gets the same
  // last_hit_at.
  const std::string now = NowIso();
  for (const auto& [id, count] : hits) {
    // Zero or negative counts are skipped and leave hit_count and last_hit_at unchanged, and an id
    // with no row updates nothing.
    if (count <= 0) continue;
    c.Execute("UPDATE rules SET hit_count = hit_count + ?, last_hit_at = ? WHERE id = ?",
              {count, now, id});
  }
}

std::vector<RuleSpec> EnabledRuleSpecs(Connection& c) {
  std::vector<RuleSpec> out;
  for (const Rule& r : ListRules(c)) {
    // Copies only the RuleSpec part of each enabled Rule.
    if (r.enabled) out.push_back(r);
  }
  return out;
}

std::string RuleSignature(Connection& c) {
  std::vector<std::string> ids;
  for (const Rule& r : ListRules(c)) {
    if (r.enabled) ids.push_back(r.id);
  }
  // Sorting makes the result independent of creation order: enabled ids b and a give "a,b".
  std::sort(ids.begin(), ids.end());
  std::string sig;
  for (const auto& id : ids) {
    if (!sig.empty()) sig += ',';
    sig += id;
  }
  return sig;
}

Json RuleJson(const Rule& r) {
  return Json{{"id", r.id},
              {"term", r.term},
              {"rule_type", r.rule_type},
              {"kind", r.kind},
              {"pii_type", OrNull(r.pii_type)},
              {"label", OrNull(r.label)},
              {"case_sensitive", r.case_sensitive},
              {"whole_word", r.whole_word},
              {"enabled", r.enabled},
              {"hit_count", r.hit_count},
              {"last_hit_at", OrNull(r.last_hit_at)}};
}

}  // namespace devbackend
