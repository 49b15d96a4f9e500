/*
 * Manages detection profiles and applies a profile or a preset to the settings and rules. Parsing
 * happens before any transaction: ParseProfile combines a trimmed name, the DetectionDefaults read
 * by ParseDefaults, and a list of rule ids. Each change runs in LoggedTransaction and appends a
 * processing-log entry. Applying writes the four settings through StoreDefaults and switches rules
 * on or off.
 */
#include <set>

#include "core/text.h"
#include "routes/route_helpers.h"
#include "routes/routes.h"
#include "storage/processing_log.h"
#include "storage/profiles.h"
#include "storage/rules.h"
#include "storage/settings.h"

namespace devbackend {
namespace {

constexpr size_t kMaxProfileName = 80;

struct DetectionDefaults {
  std::vector<std::string> pii_types;
  double threshold;
  std::string language;
  std::string depth;
};

// Members are read in order, so a missing pii_types is reported before a bad threshold. Language
// and depth are checked against their fixed sets only after all four members are read.
ErrorOr<DetectionDefaults> ParseDefaults(const Json& body) {
  DetectionDefaults d;
  d.pii_types = TRY(PiiTypeList(body, "pii_types"));
  d.threshold = TRY(ThresholdMember(body, "threshold"));
  d.language = TRY(StringMember(body, "detection_language"));
  d.depth = TRY(StringMember(body, "detection_depth"));
  if (d.language != "de" && d.language != "en" && d.language != "both") {
    return Invalid("detection_language must be de, en or both");
  }
  if (d.depth != "thorough" && d.depth != "fast") {
    return Invalid("detection_depth must be thorough or fast");
  }
  return d;
}

ErrorOr<std::string> ProfileName(const Json& body) {
  const std::string name = Trim(TRY(StringMember(body, "name")));
  // The limit applies after trimming, so a name made only of spaces is refused and surrounding
  // spaces do not count.
  if (name.empty() || CodePointCount(name) > kMaxProfileName) {
    return Invalid("name must be 1 to 80 characters");
  }
  return name;
}

ErrorOr<Profile> ParseProfile(const Json& body) {
  Profile p;
  p.name = TRY(ProfileName(body));
  const DetectionDefaults d = TRY(ParseDefaults(body));
  p.pii_types = d.pii_types;
  p.threshold = d.threshold;
  p.detection_language = d.language;
  p.detection_depth = d.depth;
  auto ids = body.find("rule_ids");
  // rule_ids is required even when empty. Ids are taken as given, with no dedupe and no existence
  // check; unknown ids surface as missing_rule_ids on apply.
  if (ids == body.end() || !ids->is_array()) return Invalid("rule_ids must be a list");
  for (const Json& id : *ids) {
    if (!id.is_string()) return Invalid("rule_ids must be a list of rule ids");
    p.rule_ids.push_back(id.get<std::string>());
  }
  return p;
}

void StoreDefaults(Connection& c, const DetectionDefaults& d) {
  StoreSetting(c, "default_pii_types", d.pii_types);
  StoreSetting(c, "default_threshold", FormatThreshold(d.threshold));
  StoreSetting(c, "detection_language", d.language);
  StoreSetting(c, "detection_depth", d.depth);
}

ApiError NameTaken() { return Conflict("PROFILE_NAME_TAKEN", "A profile with this name already exists."); }

ErrorOr<Profile> RequireProfile(Connection& c, const std::string& id) {
  auto p = FindProfile(c, id);
  if (!p) return NotFound("PROFILE_NOT_FOUND", "Profile not found.");
  return *p;
}

}  // namespace

void RegisterProfileRoutes(Router& r, Services& s) {
  r.Get("/api/profiles", [&s](const ApiRequest&) -> ErrorOr<Json> {
    return s.db->With([](Connection& c) -> ErrorOr<Json> {
      Json list = Json::array();
      for (const Profile& p : ListProfiles(c)) list.push_back(ProfileJson(p));
      return Json{{"profiles", list}};
    });
  });

  r.Post("/api/profiles", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const Profile p = TRY(ParseProfile(TRY(req.JsonObject())));
    return LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<Json> {
      if (ProfileNameTaken(c, p.name, "")) return NameTaken();
      const Profile created = InsertProfile(c, p);
      TRY(AppendLogEntry(c, "profile_created", {}, {{"profile_id", created.id}}));
      return ProfileJson(created);
    });
  });

  // {"name"} renames; the full profile body replaces everything.
  r.Patch("/api/profiles/{id}", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const Json body = TRY(req.JsonObject());
    // A body whose only member is name means a rename, and any other body must be a full profile.
    // The name is read again below so both paths share one check.
    const bool rename_only = body.size() == 1 && body.contains("name");
    std::optional<Profile> replacement;
    if (!rename_only) replacement = TRY(ParseProfile(body));
    const std::string name = TRY(ProfileName(body));
    return LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<Json> {
      Profile p = TRY(RequireProfile(c, req.param("id")));
      if (ProfileNameTaken(c, name, p.id)) return NameTaken();
      if (replacement) {
        // The replacement takes the stored id, so the update targets this profile whatever the
        // body holds. The name is set afterwards because the rename path copies nothing else.
        replacement->id = p.id;
        p = *replacement;
      }
      p.name = name;
      UpdateProfile(c, p);
      TRY(AppendLogEntry(c, "profile_updated", {}, {{"profile_id", p.id}}));
      return ProfileJson(p);
    });
  });

  r.Delete("/api/profiles/{id}", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    return LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<Json> {
      const Profile p = TRY(RequireProfile(c, req.param("id")));
      DeleteProfile(c, p.id);
      TRY(AppendLogEntry(c, "profile_deleted", {}, {{"profile_id", p.id}}));
      return Json{{"deleted", true}};
    });
  });

  // The profile's defaults become the settings, and exactly its rules (those
  // that still exist) are enabled.
  r.Post("/api/profiles/{id}/apply", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    return LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<Json> {
      const Profile p = TRY(RequireProfile(c, req.param("id")));
      StoreDefaults(c, {p.pii_types, p.threshold, p.detection_language, p.detection_depth});
      // Example: with rule_ids [a, b] and stored rules a (off) and c (on), a is enabled, c is
      // disabled and b is reported missing. Rules already in the wanted state are not written.
      const std::set<std::string> wanted(p.rule_ids.begin(), p.rule_ids.end());
      std::set<std::string> existing;
      for (const Rule& rule : ListRules(c)) {
        existing.insert(rule.id);
        const bool enable = wanted.count(rule.id) > 0;
        if (rule.enabled != enable) SetRuleEnabled(c, rule.id, enable);
      }
      Json missing = Json::array();
      // Missing ids keep the profile's order, and an id listed twice is reported twice.
      for (const std::string& id : p.rule_ids) {
        if (!existing.count(id)) missing.push_back(id);
      }
      TRY(AppendLogEntry(c, "profile_applied", {},
                         {{"profile_id", p.id}, {"missing_rules", missing.size()}}));
      return Json{{"missing_rule_ids", missing}};
    });
  });

  // Presets carry no rules: every enabled rule is switched off.
  r.Post("/api/profiles/apply-preset", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    // A preset body carries the same four defaults as a profile, without name or rule_ids.
    const DetectionDefaults d = TRY(ParseDefaults(TRY(req.JsonObject())));
    return LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<Json> {
      StoreDefaults(c, d);
      int64_t disabled = 0;
      for (const Rule& rule : ListRules(c)) {
        // Only rules that were on are written and counted, so applying a preset a second time
        // reports 0.
        if (!rule.enabled) continue;
        SetRuleEnabled(c, rule.id, false);
        ++disabled;
      }
      // A preset is applied as a profile without rules.
      TRY(AppendLogEntry(c, "profile_applied", {}, {{"preset", true}, {"rules_disabled", disabled}}));
      return Json{{"rules_disabled", disabled}};
    });
  });
}

}  // namespace devbackend
