#include "core/ids.h"
#include "exports/destruction_certificate.h"
#include "exports/report_text.h"
#include "routes/route_helpers.h"
#include "routes/routes.h"
#include "storage/entity_labels.h"
#include "storage/mapping.h"
#include "storage/processing_log.h"

namespace devbackend {
namespace {

struct Destruction {
  int64_t placeholders = 0;
  int64_t affected_documents = 0;
  std::string destroyed_at;
  LogEntry entry;
};

// Deletes the project's mapping entries (the clusters are built from them)
// and its entity labels (each names a real value), marks the anonymizations
// made with that mapping as no longer restorable, stamps the project and
// records the destruction in the processing log.
ErrorOr<Destruction> DestroyMapping(Connection& c, const Project& p) {
  Destruction d;
  d.placeholders =
      c.QueryInt("SELECT COUNT(*) FROM mapping_entries WHERE project_id = ?", {p.id}).value_or(0);
  if (d.placeholders == 0) return NotFound("MAPPING_NOT_FOUND", "This project has no mapping.");
  d.affected_documents =
      c.QueryInt(
           "SELECT COUNT(*) FROM anonymizations a JOIN documents d ON d.id = a.document_id "
           "WHERE d.project_id = ? AND a.mapping_destroyed = 0 AND a.anonymized_text IS NOT NULL",
           {p.id})
          .value_or(0);
  DeleteProjectMapping(c, p.id);
  DeleteProjectEntityLabels(c, p.id);
  d.destroyed_at = NowIso();
  c.Execute("UPDATE projects SET mapping_destroyed_at = ? WHERE id = ?", {d.destroyed_at, p.id});
  d.entry = TRY(AppendLogEntry(
          c, "mapping_destroyed", {.project_id = p.id},
          {{"placeholders_destroyed", d.placeholders}, {"affected_documents", d.affected_documents}}));
  return d;
}

}  // namespace

void RegisterMappingDestructionRoutes(Router& r, Services& s) {
  r.Post("/api/projects/{id}/mapping/destroy", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    return LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<Json> {
      const Project p = TRY(RequireProject(c, req.param("id")));
      const Destruction d = TRY(DestroyMapping(c, p));
      return Json{{"project_id", p.id},
                  {"placeholders_destroyed", d.placeholders},
                  {"affected_documents", d.affected_documents},
                  {"destroyed_at", d.destroyed_at},
                  {"log_seq", d.entry.seq}};
    });
  });

  // Built from the newest destruction entry of the project's processing
  // log; without one (never destroyed, or the log was deleted with all data)
  // there is nothing to certify.
  r.Raw("GET", "/api/projects/{id}/mapping/destruction-certificate",
        [&s](const ApiRequest& req, httplib::Response& res) {
          const bool german = IsGerman(req.query("lang"));
          auto pdf = LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<std::string> {
            const Project p = TRY(RequireProject(c, req.param("id")));
            auto entry = LatestLogEntry(c, "mapping_destroyed", p.id);
            if (!entry) {
              return NotFound("DESTRUCTION_RECORD_NOT_FOUND",
                              "The processing log holds no destruction of this project's mapping.");
            }
            const CertificateFacts facts{p.id, p.name, *entry, VerifyLog(c), NowIso()};
            std::string bytes = TRY(DestructionCertificatePdf(facts, german));
            TRY(AppendLogEntry(c, "certificate_generated", {.project_id = p.id},
                               {{"destruction_seq", entry->seq}, {"lang", german ? "de" : "en"}}));
            return bytes;
          });
          if (!pdf.ok()) {
            WriteError(res, pdf.error());
            return;
          }
          res.set_header("Content-Disposition",
                         "attachment; filename=\"destruction-certificate.pdf\"");
          res.set_content(pdf.value(), "application/pdf");
        });
}

}  // namespace devbackend
