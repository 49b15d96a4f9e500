/*
 * Keeps labels for surface strings per project and pii_type. A surface is stored sealed and looked
 * up by surface_key, a keyed digest of its normalized form, never by its text. Digests depend on
 * the key, so FindEntityLabel tries the digest under each key SurfaceKeyDigests yields.
 * UpsertEntityLabel rewrites a found row's surface and digest under the current key, so later
 * lookups match on the first digest. Read rebuilds surface_key from the unsealed surface, so the
 * struct carries the normalized surface and not the stored digest.
 */
#include "storage/entity_labels.h"

#include "core/ids.h"
#include "core/text.h"
#include "storage/sealed.h"

namespace devbackend {
namespace {

// The surface is sealed; surface_key holds its keyed digest, which keeps the
// one-label-per-surface rule without the value.
constexpr const char* kColumns = "id, project_id, pii_type, surface, label";

// surface_key is recomputed with NormalizeSurface rather than read, since the column holds only a
// digest.
EntityLabel Read(Connection& c, const Row& r) {
  EntityLabel l;
  l.id = r.text(0);
  l.project_id = r.text(1);
  l.pii_type = r.text(2);
  l.surface = Unsealed(c, LabelSurfacePlace(l.id), r, 3);
  l.surface_key = NormalizeSurface(l.surface);
  l.label = r.text(4);
  return l;
}

}  // namespace

// rowid order is insertion order, so labels come back in the order they were first made.
std::vector<EntityLabel> ListEntityLabels(Connection& c, const std::string& project_id) {
  std::vector<EntityLabel> out;
  c.Query(std::string("SELECT ") + kColumns +
              " FROM entity_labels WHERE project_id = ? ORDER BY rowid",
          {project_id}, [&](const Row& r) { out.push_back(Read(c, r)); });
  return out;
}

std::optional<EntityLabel> FindEntityLabel(Connection& c, const std::string& project_id,
                                           const std::string& pii_type,
                                           const std::string& surface_key) {
  std::optional<EntityLabel> out;
  // Under the key new values are sealed under first: where a label is
  // found under a kept key only, no label holds that key's digest yet.
  for (SqlValue& digest : SurfaceKeyDigests(c, pii_type, surface_key)) {
    c.Query(std::string("SELECT ") + kColumns +
                " FROM entity_labels WHERE project_id = ? AND pii_type = ? AND surface_key = ?",
            {project_id, pii_type, std::move(digest)}, [&](const Row& r) { out = Read(c, r); });
    if (out) return out;
  }
  return out;
}

std::optional<EntityLabel> FindEntityLabelById(Connection& c, const std::string& project_id,
                                               const std::string& id) {
  std::optional<EntityLabel> out;
  c.Query(std::string("SELECT ") + kColumns + " FROM entity_labels WHERE project_id = ? AND id = ?",
          {project_id, id}, [&](const Row& r) { out = Read(c, r); });
  return out;
}

int64_t CountEntityLabels(Connection& c, const std::string& project_id) {
  // A failed or empty count query reads as zero.
  return c.QueryInt("SELECT COUNT(*) FROM entity_labels WHERE project_id = ?", {project_id})
      .value_or(0);
}

EntityLabel UpsertEntityLabel(Connection& c, EntityLabel label) {
  if (auto existing = FindEntityLabel(c, label.project_id, label.pii_type, label.surface_key)) {
    // The existing id is kept, so the seal place derived from it stays the same.
    label.id = existing->id;
    // Sealed anew under the key new values are sealed under, and found by
    // its digest from now on.
    c.Execute("UPDATE entity_labels SET surface = ?, surface_key = ?, label = ? WHERE id = ?",
              {Sealed(c, LabelSurfacePlace(label.id), label.surface),
               SurfaceKeyDigest(c, label.pii_type, label.surface_key), label.label, label.id});
    return label;
  }
  // The id comes before sealing because the seal place is derived from it.
  label.id = NewUuid();
  c.Execute(
      "INSERT INTO entity_labels (id, project_id, pii_type, surface, surface_key, label, "
      "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
      {label.id, label.project_id, label.pii_type,
       Sealed(c, LabelSurfacePlace(label.id), label.surface),
       SurfaceKeyDigest(c, label.pii_type, label.surface_key), label.label, NowIso()});
  return label;
}

void DeleteEntityLabel(Connection& c, const std::string& project_id, const std::string& id) {
  // project_id in the condition keeps an id from deleting another project's label.
  c.Execute("DELETE FROM entity_labels WHERE project_id = ? AND id = ?", {project_id, id});
}

void DeleteProjectEntityLabels(Connection& c, const std::string& project_id) {
  c.Execute("DELETE FROM entity_labels WHERE project_id = ?", {project_id});
}

Json EntityLabelJson(const EntityLabel& l) {
  // project_id and surface_key are left out, and the surface goes out unsealed.
  return Json{{"id", l.id}, {"pii_type", l.pii_type}, {"surface", l.surface}, {"label", l.label}};
}

}  // namespace devbackend
