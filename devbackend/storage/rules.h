// Custom detection rules, shared by every project.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "detection/rule_engine.h"
#include "storage/database.h"

namespace devbackend {

inline constexpr int64_t kRuleLimit = 500;

// A stored rule: what a detection run matches, and its state.
struct Rule : RuleSpec {
  bool enabled = true;
  int64_t hit_count = 0;
  std::optional<std::string> last_hit_at;
};

// In the order they were created.
std::vector<Rule> ListRules(Connection& c);
std::optional<Rule> FindRule(Connection& c, const std::string& id);
int64_t CountRules(Connection& c);
Rule InsertRule(Connection& c, Rule rule);
void SetRuleEnabled(Connection& c, const std::string& id, bool enabled);
void DeleteRule(Connection& c, const std::string& id);
// Adds hits and stamps the time of the last hit.
void RecordRuleHits(Connection& c, const std::map<std::string, int64_t>& hits);

// The enabled rules as the detection run uses them.
std::vector<RuleSpec> EnabledRuleSpecs(Connection& c);
// The ids of the enabled rules, sorted by character codes and joined by ",".
std::string RuleSignature(Connection& c);

Json RuleJson(const Rule& r);

}  // namespace devbackend
