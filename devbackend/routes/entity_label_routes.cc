/*
 * Serves per-project entity label overrides: listing them together with the limit, setting one
 * label for a value of a PII type, and deleting one by id. The PUT route checks the type, value
 * and label before touching the database. It then checks the project and the limit inside one
 * transaction before writing. Values are keyed by their normalized form, so surfaces that
 * normalize alike share one entry.
 */
#include "core/pii_types.h"
#include "core/text.h"
#include "routes/route_helpers.h"
#include "routes/routes.h"
#include "storage/entity_labels.h"

namespace devbackend {
namespace {

// Builds the 422 ENTITY_LABEL_INVALID error. Its detail starts with a reason word, label_invalid
// or label_reserved.
ApiError LabelInvalid(const std::string& detail) { return {422, "ENTITY_LABEL_INVALID", detail}; }

}  // namespace

void RegisterEntityLabelRoutes(Router& r, Services& s) {
  r.Get("/api/projects/{id}/entity-labels", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    return s.db->With([&](Connection& c) -> ErrorOr<Json> {
      const Project p = TRY(RequireProject(c, req.param("id")));
      Json list = Json::array();
      for (const EntityLabel& l : ListEntityLabels(c, p.id)) list.push_back(EntityLabelJson(l));
      return Json{{"overrides", list}, {"limit", kEntityLabelLimit}};
    });
  });

  // Sets the label of one value of one type in the project. Labels are
  // taken as users type them: trimmed, umlauts spelled out, upper-cased.
  r.Put("/api/projects/{id}/entity-labels", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const Json body = TRY(req.JsonObject());
    const std::string type = TRY(StringMember(body, "pii_type"));
    const std::string surface = TRY(StringMember(body, "surface"));
    // CanonicalLabel runs before validation, so the length and letter rules apply to the canonical
    // form.
    const std::string label = CanonicalLabel(TRY(StringMember(body, "label")));
    if (!IsPiiType(type)) return Invalid("unknown PII type");
    if (NormalizeSurface(surface).empty()) return Invalid("surface must not be empty");
    if (!IsValidLabel(label)) {
      return LabelInvalid("label_invalid: use 2 to 24 letters A-Z or underscores");
    }
    // Reserved labels get their own reason prefix, apart from malformed ones.
    if (IsReservedLabel(label)) {
      return LabelInvalid("label_reserved: " + label + " is a built-in type name");
    }
    return s.db->Transaction([&](Connection& c) -> ErrorOr<Json> {
      const Project p = TRY(RequireProject(c, req.param("id")));
      const std::string key = NormalizeSurface(surface);
      // The limit applies only to new entries. A pair of type and key that already exists can
      // still be relabeled at the limit, while a new surface gets ENTITY_LABEL_LIMIT_EXCEEDED.
      if (!FindEntityLabel(c, p.id, type, key) && CountEntityLabels(c, p.id) >= kEntityLabelLimit) {
        return Conflict("ENTITY_LABEL_LIMIT_EXCEEDED",
                        "This project already holds the maximum number of renamed labels.");
      }
      // The empty first field is the id, left to UpsertEntityLabel to settle. The raw surface is
      // stored alongside its normalized key.
      return EntityLabelJson(UpsertEntityLabel(c, EntityLabel{"", p.id, type, surface, key, label}));
    });
  });

  r.Delete("/api/projects/{id}/entity-labels/{label}", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    return s.db->Transaction([&](Connection& c) -> ErrorOr<Json> {
      const Project p = TRY(RequireProject(c, req.param("id")));
      // The lookup is scoped to the project, so a label id from another project gives
      // ENTITY_LABEL_NOT_FOUND.
      if (!FindEntityLabelById(c, p.id, req.param("label"))) {
        return NotFound("ENTITY_LABEL_NOT_FOUND", "Entity label not found.");
      }
      DeleteEntityLabel(c, p.id, req.param("label"));
      return Json{{"deleted", true}};
    });
  });
}

}  // namespace devbackend
