// Entity-label overrides: per project, the placeholder prefix a value of a
// type gets instead of the type's tag ("MANDANT" for "[MANDANT_1]").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "storage/database.h"

namespace devbackend {

// The most overrides one project may hold.
inline constexpr int64_t kEntityLabelLimit = 200;

struct EntityLabel {
  std::string id;
  std::string project_id;
  std::string pii_type;
  std::string surface;
  std::string surface_key;  // NormalizeSurface(surface)
  std::string label;
};

std::vector<EntityLabel> ListEntityLabels(Connection& c, const std::string& project_id);
std::optional<EntityLabel> FindEntityLabel(Connection& c, const std::string& project_id,
                                           const std::string& pii_type,
                                           const std::string& surface_key);
std::optional<EntityLabel> FindEntityLabelById(Connection& c, const std::string& project_id,
                                               const std::string& id);
int64_t CountEntityLabels(Connection& c, const std::string& project_id);
// Inserts the override or, when one exists for its type and surface key,
// replaces that one's surface and label (keeping its id). Returns the stored
// override.
EntityLabel UpsertEntityLabel(Connection& c, EntityLabel label);
void DeleteEntityLabel(Connection& c, const std::string& project_id, const std::string& id);
void DeleteProjectEntityLabels(Connection& c, const std::string& project_id);

Json EntityLabelJson(const EntityLabel& l);

}  // namespace devbackend
