// Projects: documents that share one placeholder mapping.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "storage/database.h"

namespace devbackend {

// The project every document without a project goes to; it always exists.
inline constexpr const char* kDefaultProjectId = "default";

struct Project {
  std::string id;
  std::string name;
  std::string created_at;
  std::optional<std::string> mapping_destroyed_at;
};

// Creates the default project unless it exists.
void EnsureDefaultProject(Connection& c);

// "default" first, then the others in the order they were created.
std::vector<Project> ListProjects(Connection& c);
std::optional<Project> FindProject(Connection& c, const std::string& id);
Project CreateProject(Connection& c, const std::string& name);
void RenameProject(Connection& c, const std::string& id, const std::string& name);
// Deletes the project with its documents, mapping, labels and batches.
void DeleteProject(Connection& c, const std::string& id);

// The wire record: id, name, has_mapping, document_count, mapping_destroyed_at.
Json ProjectJson(Connection& c, const Project& p);

}  // namespace devbackend
