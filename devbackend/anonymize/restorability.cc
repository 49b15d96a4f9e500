/*
 * Checks, project by project, whether each anonymized document still restores to its original
 * text. AnonymizedDocuments reads non-purged documents whose anonymization has text and a mapping
 * not destroyed, unsealing both texts and collecting the placeholders the anonymization used.
 * OpenMapping unseals the whole mapping or gives up on it. Problem then classifies each document,
 * ending in a full restore round trip through RestorePlaceholders, and RestorabilityReport tallies
 * the results.
 */
#include "anonymize/restorability.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "anonymize/restorer.h"
#include "storage/projects.h"
#include "storage/sealed.h"

namespace devbackend {
namespace {

struct AnonymizedDocument {
  std::string id;
  std::optional<std::string> filename;
  std::optional<std::string> text;
  std::optional<std::string> anonymized_text;
  // Comes from the query's revision comparison: the document changed after it was anonymized.
  bool stale = false;
  std::vector<std::string> placeholders;  // those the anonymization used
};

std::vector<AnonymizedDocument> AnonymizedDocuments(Connection& c, const std::string& project_id) {
  std::vector<AnonymizedDocument> out;
  // Creation order, with rowid breaking ties, fixes the order of the findings.
  c.Query(
      "SELECT d.id, d.filename, d.text, a.anonymized_text, a.revision <> d.revision, a.result "
      "FROM anonymizations a JOIN documents d ON d.id = a.document_id "
      "WHERE d.project_id = ? AND d.status <> 'purged' AND a.mapping_destroyed = 0 "
      "AND a.anonymized_text IS NOT NULL ORDER BY d.created_at, d.rowid",
      {project_id}, [&](const Row& r) {
        AnonymizedDocument d;
        d.id = r.text(0);
        d.filename = r.optional_text(1);
        // A text that does not unseal stays nullopt, which Problem reports as text_unreadable.
        d.text = TryUnseal(c, DocumentTextPlace(d.id), r, 2);
        d.anonymized_text = TryUnseal(c, AnonymizedTextPlace(d.id), r, 3);
        d.stale = r.integer(4) != 0;
        // Parsing with exceptions off turns a malformed result into a non-object, so the document
        // just has no placeholders instead of aborting the query.
        const Json result = Json::parse(r.text(5), nullptr, false);
        if (result.is_object() && result.contains("uses")) {
          for (const Json& use : result["uses"])
            d.placeholders.push_back(use.value("placeholder", ""));
        }
        out.push_back(std::move(d));
      });
  return out;
}

// The project's mapping; nullopt when any value of it does not open.
std::optional<std::map<std::string, std::string>> OpenMapping(Connection& c,
                                                              const std::string& project_id) {
  std::map<std::string, std::string> table;
  // One entry that does not unseal makes the whole mapping unusable, yet the remaining rows are
  // still read.
  bool readable = true;
  c.Query("SELECT placeholder, original_text FROM mapping_entries WHERE project_id = ?",
          {project_id}, [&](const Row& r) {
            const std::string placeholder = r.text(0);
            auto value = TryUnseal(c, MappingValuePlace(project_id, placeholder), r, 1);
            if (value) {
              table[placeholder] = std::move(*value);
            } else {
              readable = false;
            }
          });
  if (!readable) return std::nullopt;
  return table;
}

std::optional<std::string> Problem(const AnonymizedDocument& d,
                                   const std::map<std::string, std::string>& table) {
  // The order of checks decides the status when several apply: text_unreadable before stale before
  // restore_mismatch.
  if (!d.text || !d.anonymized_text) return "text_unreadable";
  if (d.stale) return "stale";
  for (const std::string& p : d.placeholders) {
    // A placeholder the anonymization used but the mapping no longer holds counts as stale, not as
    // a mismatch.
    if (!table.count(p)) return "stale";
  }
  // The restored text must equal the original exactly; any difference, even from an unmatched
  // placeholder, is a mismatch.
  if (RestorePlaceholders(*d.anonymized_text, table).text != *d.text) return "restore_mismatch";
  return std::nullopt;
}

}  // namespace

Json RestorabilityReport(Connection& c) {
  int64_t checked = 0, ok = 0;
  Json findings = Json::array();
  Json mapping_findings = Json::array();
  Json destroyed = Json::array();
  for (const Project& p : ListProjects(c)) {
    // A destroyed project is listed but still processed; its anonymizations drop out through the
    // query's mapping_destroyed filter.
    if (p.mapping_destroyed_at) {
      destroyed.push_back(Json{{"project_id", p.id},
                               {"project_name", p.name},
                               {"destroyed_at", *p.mapping_destroyed_at}});
    }
    const std::vector<AnonymizedDocument> documents = AnonymizedDocuments(c, p.id);
    // A project with no such documents adds nothing and its mapping is never opened.
    if (documents.empty()) continue;
    checked += static_cast<int64_t>(documents.size());
    const auto table = OpenMapping(c, p.id);
    if (!table) {
      mapping_findings.push_back(Json{{"project_id", p.id},
                                      {"project_name", p.name},
                                      {"affected_documents", documents.size()}});
      // These documents count in `checked` but neither in `ok` nor in `findings`.
      continue;
    }
    for (const AnonymizedDocument& d : documents) {
      if (auto status = Problem(d, *table)) {
        findings.push_back(Json{{"document_id", d.id},
                                {"filename", d.filename.value_or("")},
                                {"project_name", p.name},
                                {"status", *status}});
      } else {
        ++ok;
      }
    }
  }
  return Json{{"checked", checked},
              {"ok", ok},
              {"findings", findings},
              {"mapping_findings", mapping_findings},
              {"destroyed_projects", destroyed}};
}

}  // namespace devbackend
