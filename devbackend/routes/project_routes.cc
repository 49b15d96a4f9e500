/*
 * Serves projects: listing, creation, renaming and deletion, their document lists, and the export
 * of a project's mapping between placeholders and original text. Names go through ProjectName
 * before any database access. Reads use the database's With access, and changes run in a
 * transaction. Creation, deletion and mapping export append a processing-log entry inside their
 * LoggedTransaction.
 */
#include "core/csv.h"
#include "core/ids.h"
#include "core/text.h"
#include "exports/report_text.h"
#include "routes/route_helpers.h"
#include "routes/routes.h"
#include "storage/documents.h"
#include "storage/mapping.h"
#include "storage/processing_log.h"

namespace devbackend {
namespace {

constexpr size_t kMaxProjectName = 120;

ErrorOr<std::string> ProjectName(const Json& body) {
  const std::string name = Trim(TRY(StringMember(body, "name")));
  // The 120 limit is checked after trimming, so surrounding whitespace neither counts toward it
  // nor is kept.
  if (name.empty() || CodePointCount(name) > kMaxProjectName) {
    return Invalid("name must be 1 to 120 characters");
  }
  return name;
}

std::string MappingCsv(const std::vector<MappingEntry>& entries, bool german) {
  // German output uses German headings and the delimiter that CsvDelimiter picks for it; the
  // values stay as stored.
  const char delimiter = CsvDelimiter(german);
  std::string csv =
      CsvRecord(german ? std::vector<std::string>{"Platzhalter", "Originaltext", "Typ", "Bezeichnung",
                                                   "Ersetzt durch"}
                       : std::vector<std::string>{"placeholder", "original_text", "pii_type", "label",
                                                   "superseded_by"},
                delimiter);
  for (const MappingEntry& e : entries) {
    // An absent label or superseded_by becomes an empty cell, so every record has five fields like
    // the heading.
    csv += CsvRecord({e.placeholder, e.original_text, e.pii_type, e.label.value_or(""),
                      e.superseded_by.value_or("")},
                     delimiter);
  }
  return csv;
}

}  // namespace

void RegisterProjectRoutes(Router& r, Services& s) {
  r.Get("/api/projects", [&s](const ApiRequest&) -> ErrorOr<Json> {
    return s.db->With([](Connection& c) -> ErrorOr<Json> {
      Json list = Json::array();
      for (const Project& p : ListProjects(c)) list.push_back(ProjectJson(c, p));
      return list;
    });
  });

  r.Post("/api/projects", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const std::string name = TRY(ProjectName(TRY(req.JsonObject())));
    return LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<Json> {
      const Project p = CreateProject(c, name);
      TRY(AppendLogEntry(c, "project_created", {.project_id = p.id}));
      return ProjectJson(c, p);
    });
  });

  r.Get("/api/projects/{id}", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    return s.db->With([&](Connection& c) -> ErrorOr<Json> {
      return ProjectJson(c, TRY(RequireProject(c, req.param("id"))));
    });
  });

  r.Patch("/api/projects/{id}", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const std::string name = TRY(ProjectName(TRY(req.JsonObject())));
    // Renaming uses a plain transaction and records no processing-log entry. The returned name is
    // set on the loaded copy because RenameProject changed only the row.
    return s.db->Transaction([&](Connection& c) -> ErrorOr<Json> {
      Project p = TRY(RequireProject(c, req.param("id")));
      RenameProject(c, p.id, name);
      p.name = name;
      return ProjectJson(c, p);
    });
  });

  // The default project is where documents without a project go, so it
  // cannot be deleted.
  r.Delete("/api/projects/{id}", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    return LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<Json> {
      const Project p = TRY(RequireProject(c, req.param("id")));
      // The default project is compared by id, so it stays protected even after a rename.
      if (p.id == kDefaultProjectId) {
        return Conflict("DEFAULT_PROJECT", "The default project cannot be deleted.");
      }
      // Documents are counted before DeleteProject so that the log entry can still report how many
      // were in the project.
      const int64_t documents =
          c.QueryInt("SELECT COUNT(*) FROM documents WHERE project_id = ?", {p.id}).value_or(0);
      DeleteProject(c, p.id);
      TRY(AppendLogEntry(c, "project_deleted", {.project_id = p.id}, {{"documents", documents}}));
      return Json{{"deleted", true}};
    });
  });

  r.Get("/api/projects/{id}/documents", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    return s.db->With([&](Connection& c) -> ErrorOr<Json> {
      const Project p = TRY(RequireProject(c, req.param("id")));
      Json list = Json::array();
      for (const auto& d : ListProjectDocuments(c, p.id)) list.push_back(DocumentListItemJson(d));
      return list;
    });
  });

  r.Get("/api/projects/{id}/mapping", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    return s.db->With([&](Connection& c) -> ErrorOr<Json> {
      const Project p = TRY(RequireProject(c, req.param("id")));
      const auto entries = ListMapping(c, p.id);
      if (entries.empty()) return NotFound("MAPPING_NOT_FOUND", "This project has no mapping.");
      // Returns the count alone, not the entries or their original text; the export below hands
      // those out.
      return Json{{"project_id", p.id}, {"entry_count", entries.size()}};
    });
  });

  r.Raw("GET", "/api/projects/{id}/mapping/export",
        [&s](const ApiRequest& req, httplib::Response& res) {
          const std::string format = req.query("format").value_or("");
          const bool german = IsGerman(req.query("lang"));
          // The format is checked before the transaction, so a bad format writes nothing to the
          // log.
          if (format != "json" && format != "csv") {
            WriteError(res, Invalid("format must be json or csv"));
            return;
          }
          auto result = LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<Json> {
            const Project p = TRY(RequireProject(c, req.param("id")));
            const auto entries = ListMapping(c, p.id);
            if (entries.empty()) {
              return NotFound("MAPPING_NOT_FOUND", "This project has no mapping.");
            }
            // The export is logged before the body is built, and both steps sit in the same
            // transaction callback.
            TRY(AppendLogEntry(c, "mapping_exported", {.project_id = p.id},
                               {{"format", format}, {"entries", entries.size()}}));
            // The CSV text is wrapped as a JSON string to fit the callback's ErrorOr<Json>, and it
            // is unwrapped with get<std::string> below. lang affects only the CSV.
            if (format == "csv") return Json(MappingCsv(entries, german));
            Json list = Json::array();
            for (const MappingEntry& e : entries) {
              list.push_back(Json{{"placeholder", e.placeholder},
                                  {"original_text", e.original_text},
                                  {"pii_type", e.pii_type},
                                  {"label", OrNull(e.label)},
                                  {"superseded_by", OrNull(e.superseded_by)}});
            }
            return Json{{"project_id", p.id},
                        {"project_name", p.name},
                        {"exported_at", NowIso()},
                        {"entries", list}};
          });
          if (!result.ok()) {
            WriteError(res, result.error());
            return;
          }
          // The file is named mapping.json or mapping.csv, after the format.
          res.set_header("Content-Disposition",
                         "attachment; filename=\"mapping." + format + "\"");
          if (format == "csv") {
            // A byte-order mark makes spreadsheet programs read the file as UTF-8.
            res.set_content("\xEF\xBB\xBF" + result.value().get<std::string>(),
                            "text/csv; charset=utf-8");
          } else {
            // The JSON is indented by two spaces and non-ASCII is left unescaped. Invalid UTF-8 is
            // replaced with U+FFFD instead of making dump throw.
            res.set_content(result.value().dump(2, ' ', false, Json::error_handler_t::replace),
                            "application/json");
          }
        });
}

}  // namespace devbackend
