/*
 * Keeps projects in the projects table, including the fixed default project, and builds their wire
 * records. Reads share one column list that ReadProject maps by position. ProjectJson adds the
 * document and mapping counts with two extra queries per project.
 */
#include "storage/projects.h"

#include "core/ids.h"

namespace devbackend {
namespace {

Project ReadProject(const Row& r) {
  // The brace order follows Project's fields (id, name, created_at, mapping_destroyed_at) and
  // matches both SELECT lists below.
  return {r.text(0), r.text(1), r.text(2), r.optional_text(3)};
}

}  // namespace

void EnsureDefaultProject(Connection& c) {
  // INSERT OR IGNORE does nothing when the row conflicts with an existing one, so repeated calls
  // leave the first row and its created_at as they are.
  c.Execute("INSERT OR IGNORE INTO projects (id, name, created_at) VALUES (?, 'Default', ?)",
            {std::string(kDefaultProjectId), NowIso()});
}

std::vector<Project> ListProjects(Connection& c) {
  std::vector<Project> out;
  c.Query(
      "SELECT id, name, created_at, mapping_destroyed_at FROM projects "
      "ORDER BY (id = 'default') DESC, created_at, rowid",
      {}, [&](const Row& r) { out.push_back(ReadProject(r)); });
  return out;
}

std::optional<Project> FindProject(Connection& c, const std::string& id) {
  std::optional<Project> out;
  c.Query("SELECT id, name, created_at, mapping_destroyed_at FROM projects WHERE id = ?", {id},
          [&](const Row& r) { out = ReadProject(r); });
  return out;
}

Project CreateProject(Connection& c, const std::string& name) {
  Project p{NewUuid(), name, NowIso(), std::nullopt};
  c.Execute("INSERT INTO projects (id, name, created_at) VALUES (?, ?, ?)",
            {p.id, p.name, p.created_at});
  return p;
}

void RenameProject(Connection& c, const std::string& id, const std::string& name) {
  c.Execute("UPDATE projects SET name = ? WHERE id = ?", {name, id});
}

void DeleteProject(Connection& c, const std::string& id) {
  c.Execute("DELETE FROM projects WHERE id = ?", {id});
}

Json ProjectJson(Connection& c, const Project& p) {
  const int64_t documents =
      c.QueryInt("SELECT COUNT(*) FROM documents WHERE project_id = ?", {p.id}).value_or(0);
  const int64_t entries =
      c.QueryInt("SELECT COUNT(*) FROM mapping_entries WHERE project_id = ?", {p.id}).value_or(0);
  return Json{{"id", p.id},
              {"name", p.name},
              {"has_mapping", entries > 0},
              {"document_count", documents},
              {"mapping_destroyed_at", OrNull(p.mapping_destroyed_at)},
              {"created_at", p.created_at}};
}

}  // namespace devbackend
