/*
 * Stores detection profiles in the profiles table and turns them into wire JSON. Each query
 * selects the kColumns list, and Read maps that row back to a Profile by position, with the two
 * string lists kept as JSON text that writers produce with DumpJson. Profiles are listed in
 * creation order, and ProfileNameTaken lets a caller check for name clashes before an insert or
 * update.
 */
#include "storage/profiles.h"

#include "core/ids.h"

namespace devbackend {
namespace {

// The order here is the order Read indexes by, from id at column 0 to rule_ids at column 6.
constexpr const char* kColumns =
    "id, name, pii_types, threshold, detection_language, detection_depth, rule_ids";

Profile Read(const Row& r) {
  Profile p;
  p.id = r.text(0);
  p.name = r.text(1);
  // pii_types and rule_ids are stored as JSON arrays of strings, such as ["EMAIL","PHONE"], and
  // parsed back into vectors.
  p.pii_types = Json::parse(r.text(2)).get<std::vector<std::string>>();
  p.threshold = r.real(3);
  p.detection_language = r.text(4);
  p.detection_depth = r.text(5);
  p.rule_ids = Json::parse(r.text(6)).get<std::vector<std::string>>();
  return p;
}

}  // namespace

std::vector<Profile> ListProfiles(Connection& c) {
  std::vector<Profile> out;
  // rowid breaks ties between profiles stamped with the same created_at, so the listing order
  // stays stable.
  c.Query(std::string("SELECT ") + kColumns + " FROM profiles ORDER BY created_at, rowid", {},
          [&](const Row& r) { out.push_back(Read(r)); });
  return out;
}

std::optional<Profile> FindProfile(Connection& c, const std::string& id) {
  std::optional<Profile> out;
  c.Query(std::string("SELECT ") + kColumns + " FROM profiles WHERE id = ?", {id},
          [&](const Row& r) { out = Read(r); });
  return out;
}

bool ProfileNameTaken(Connection& c, const std::string& name, const std::string& except_id) {
  // The row whose id is except_id is left out, so a profile keeps its own name on update, and an
  // absent count reads as not taken.
  return c.QueryInt("SELECT COUNT(*) FROM profiles WHERE name = ? AND id <> ?", {name, except_id})
             .value_or(0) > 0;
}

Profile InsertProfile(Connection& c, Profile p) {
  // A fresh UUID replaces any id the caller set, and created_at is stamped only here, since
  // UpdateProfile leaves it alone.
  p.id = NewUuid();
  c.Execute(
      "INSERT INTO profiles (id, name, pii_types, threshold, detection_language, "
      "detection_depth, rule_ids, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {p.id, p.name, DumpJson(p.pii_types), p.threshold, p.detection_language, p.detection_depth,
       DumpJson(p.rule_ids), NowIso()});
  return p;
}

void UpdateProfile(Connection& c, const Profile& p) {
  c.Execute(
      "UPDATE profiles SET name = ?, pii_types = ?, threshold = ?, detection_language = ?, "
      "detection_depth = ?, rule_ids = ? WHERE id = ?",
      {p.name, DumpJson(p.pii_types), p.threshold, p.detection_language, p.detection_depth,
       DumpJson(p.rule_ids), p.id});
}

void DeleteProfile(Connection& c, const std::string& id) {
  c.Execute("DELETE FROM profiles WHERE id = ?", {id});
}

Json ProfileJson(const Profile& p) {
  return Json{{"id", p.id},
              {"name", p.name},
              {"pii_types", p.pii_types},
              {"threshold", p.threshold},
              {"detection_language", p.detection_language},
              {"detection_depth", p.detection_depth},
              {"rule_ids", p.rule_ids}};
}

}  // namespace devbackend
