// Detection profiles: named sets of detection defaults and enabled rules.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "storage/database.h"

namespace devbackend {

struct Profile {
  std::string id;
  std::string name;
  std::vector<std::string> pii_types;
  double threshold = 0.5;
  std::string detection_language = "both";
  std::string detection_depth = "thorough";
  std::vector<std::string> rule_ids;
};

std::vector<Profile> ListProfiles(Connection& c);
std::optional<Profile> FindProfile(Connection& c, const std::string& id);
// Whether another profile than `except_id` carries `name`.
bool ProfileNameTaken(Connection& c, const std::string& name, const std::string& except_id);
Profile InsertProfile(Connection& c, Profile p);
void UpdateProfile(Connection& c, const Profile& p);
void DeleteProfile(Connection& c, const std::string& id);

Json ProfileJson(const Profile& p);

}  // namespace devbackend
