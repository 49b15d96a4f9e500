/*
 * Registers the HTTP routes that anonymize a stored document, read and export its anonymized text,
 * and restore placeholders to original text. Each route that changes or hands out data appends a
 * processing-log entry from inside LoggedTransaction, and that entry holds counts or the format,
 * never text. The export and export-quality routes run the same ExportMimeType,
 * CurrentAnonymization and ExportQualityOf checks, so both refuse the same cases; the quality
 * verdict comes from the test switches. Restore first looks for a stored anonymization whose text
 * matches exactly, and otherwise replaces placeholders through the project's restore table.
 */
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "anonymize/anonymizer.h"
#include "anonymize/project_mapping.h"
#include "anonymize/restorability.h"
#include "anonymize/restorer.h"
#include "core/text.h"
#include "routes/route_helpers.h"
#include "routes/routes.h"
#include "storage/detections.h"
#include "storage/mapping.h"
#include "storage/processing_log.h"
#include "storage/settings.h"

namespace devbackend {
namespace {

const std::set<std::string> kExportFormats = {"txt", "docx", "pdf", "eml",
                                              "csv", "rtf", "odt", "xlsx"};

// An absent or null enabled_types or disabled_labels member leaves that filter at its default.
// Duplicate labels collapse in the set.
ErrorOr<VisibilityFilters> ParseFilters(Connection& c, const Json& body) {
  VisibilityFilters f;
  if (body.contains("enabled_types") && !body["enabled_types"].is_null()) {
    const auto types = TRY(PiiTypeList(body, "enabled_types"));
    f.enabled_types = std::set<std::string>(types.begin(), types.end());
  }
  const auto threshold = TRY(OptionalThresholdMember(body, "confidence_threshold"));
  // A threshold given in the request wins; otherwise the stored setting applies.
  f.threshold = threshold ? *threshold : TRY(StoredThreshold(c));
  if (body.contains("disabled_labels") && !body["disabled_labels"].is_null()) {
    if (!body["disabled_labels"].is_array()) return Invalid("disabled_labels must be a list");
    for (const auto& l : body["disabled_labels"]) {
      if (!l.is_string()) return Invalid("disabled_labels must be a list of texts");
      f.disabled_labels.insert(l.get<std::string>());
    }
  }
  return f;
}

// The document's current anonymization: 404 when there is none, 409
// ANONYMIZATION_STALE when the findings changed since it was made.
ErrorOr<StoredAnonymization> CurrentAnonymization(Connection& c, const Document& doc) {
  auto a = FindAnonymization(c, doc.id);
  // A missing record and a record without anonymized text both answer 404.
  if (!a || !a->anonymized_text) {
    return NotFound("ANONYMIZATION_NOT_FOUND", "This document has not been anonymized yet.");
  }
  // The stored revision must equal the document's, so any change to the findings since then makes
  // the anonymization stale.
  if (a->revision != doc.revision) {
    return Conflict("ANONYMIZATION_STALE",
                    "This document changed since it was anonymized. Run Anonymize again.");
  }
  return *a;
}

// The stand-in writes plain text only: .txt for every document, and .csv
// for a document that came from a CSV file (its text is the CSV).
ErrorOr<std::string> ExportMimeType(const Document& doc, const std::string& format) {
  // The format is checked before the document's type: "foo" is Invalid, while "pdf", or "csv" for
  // a text/plain document, answers 422.
  if (!kExportFormats.count(format)) return Invalid("unknown export format");
  if (format == "txt") return std::string("text/plain; charset=utf-8");
  if (format == "csv" && doc.mime_type == "text/csv") return std::string("text/csv; charset=utf-8");
  return ApiError{422, "EXPORT_FORMAT_UNSUPPORTED",
                  "The stand-in backend exports only .txt (and .csv for CSV documents)."};
}

// Defaults to verified with no warnings; only the unverified_surfaces switch changes it.
struct QualityVerdict {
  std::string status = "verified";
  std::vector<std::string> warning_codes;
  std::vector<std::string> unresolved_surfaces;
};

QualityVerdict ExportQualityOf(Services& s) {
  QualityVerdict q;
  if (auto surfaces = s.switches.unverified_surfaces()) {
    q.status = "unverified";
    q.warning_codes = {"SURFACES_UNVERIFIED"};
    q.unresolved_surfaces = *surfaces;
  }
  return q;
}

// Drops only the last extension: "report.v2.docx" exported as txt becomes
// "report.v2_anonymized.txt". A leading dot is kept, so ".env" gives ".env_anonymized.txt", and a
// missing or empty name gives "document".
std::string ExportFileName(const Document& doc, const std::string& format) {
  std::string stem = doc.filename.value_or("document");
  if (const size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
  if (stem.empty()) stem = "document";
  return stem + "_anonymized." + format;
}

// attachment; filename="<ASCII fallback>"; filename*=UTF-8''<percent-encoded>
std::string ContentDisposition(const std::string& name) {
  // Both forms work byte by byte: each byte outside letters, digits and ". _ -" becomes '_' in the
  // ASCII form and %XX in the encoded one, so "a b.txt" gives "a_b.txt" and "a%20b.txt".
  std::string ascii, encoded;
  for (unsigned char c : name) {
    const bool plain = std::isalnum(c) || c == '.' || c == '_' || c == '-';
    ascii += plain ? static_cast<char>(c) : '_';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      // Room for '%', two hex digits and the terminating NUL.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      encoded += buf;
    }
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

// Restores `text` with the project's mapping. Text that equals a stored
// anonymization of the project gives back that document's original text.
ErrorOr<Json> Restore(Connection& c, const std::string& project_id, const std::string& text) {
  // An unknown project fails here, before any lookup.
  TRY(RequireProject(c, project_id));
  for (const StoredAnonymization& a : ProjectAnonymizations(c, project_id)) {
    // A destroyed mapping takes the way back with it, the exact one too.
    if (a.mapping_destroyed || !a.anonymized_text || *a.anonymized_text != text) continue;
    auto doc = FindDocument(c, a.document_id);
    // A missing or purged document is skipped, and the search goes on; when nothing matches, the
    // placeholder restore below runs.
    if (!doc || doc->status == "purged") continue;
    // An exact match reports the stored replacement count and no unmatched placeholders.
    return Json{{"restored_text", doc->text},
                {"replacements_made", a.result.at("stats").at("total_replacements")},
                {"unmatched_placeholders", Json::array()},
                {"exact_restore", true}};
  }
  // Replaces each placeholder it finds in the restore table; those it cannot resolve are listed as
  // unmatched.
  const RestoredText restored = RestorePlaceholders(text, RestoreTable(c, project_id));
  return Json{{"restored_text", restored.text},
              {"replacements_made", restored.replacements_made},
              {"unmatched_placeholders", restored.unmatched_placeholders},
              {"exact_restore", false}};
}

// What the log keeps of a restore: counts, never the text.
Json RestoreCounts(const Json& restored) {
  // Unmatched placeholders are logged as a count only.
  return Json{{"replacements", restored.at("replacements_made")},
              {"unmatched", restored.at("unmatched_placeholders").size()}};
}

std::string Base64(std::string_view bytes) {
  // The encoded length includes the terminating NUL; for 3 bytes it is 5, which leaves "XXXX" once
  // the NUL is cut off below.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace

void RegisterAnonymizationRoutes(Router& r, Services& s) {
  r.Post("/api/documents/{id}/anonymize", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    // The body is parsed before the transaction, so a malformed request fails without opening one.
    const Json body = TRY(req.JsonObject());
    return LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<Json> {
      const Document doc = TRY(RequireDocument(c, req.param("id")));
      // A document still being detected is refused with 409, because its findings are not final
      // yet.
      if (doc.status == "detecting") {
        return Conflict("DETECTION_IN_PROGRESS", "Wait until the detection run has finished.");
      }
      const VisibilityFilters filters = TRY(ParseFilters(c, body));
      ProjectMapping mapping(c, doc.project_id);
      const AnonymizedText result = Anonymize(doc.text, ListDetections(c, doc.id), filters,
                                              ProjectLabels(c, doc.project_id), mapping);
      const StoredAnonymization stored = SaveAnonymization(c, doc, result);
      const Json& stats = stored.result.at("stats");
      // The counts logged are taken from the stats saved with the anonymization.
      TRY(AppendLogEntry(c, "document_anonymized", {.project_id = doc.project_id, .document_id = doc.id},
                         {{"replacements", stats.at("total_replacements")},
                          {"placeholders", stats.at("unique_entities")}}));
      return AnonymizationResultJson(c, doc.project_id, stored);
    });
  });

  r.Get("/api/documents/{id}/anonymized", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    // The read-only routes use With and write no log entry.
    return s.db->With([&](Connection& c) -> ErrorOr<Json> {
      const Document doc = TRY(RequireDocument(c, req.param("id")));
      const StoredAnonymization a = TRY(CurrentAnonymization(c, doc));
      return AnonymizationResultJson(c, doc.project_id, a);
    });
  });

  r.Get("/api/documents/{id}/export-quality", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    // A missing format becomes "", which ExportMimeType rejects as unknown.
    const std::string format = req.query("format").value_or("");
    return s.db->With([&](Connection& c) -> ErrorOr<Json> {
      const Document doc = TRY(RequireDocument(c, req.param("id")));
      TRY(ExportMimeType(doc, format));
      TRY(CurrentAnonymization(c, doc));
      const QualityVerdict q = ExportQualityOf(s);
      return Json{{"requires_confirmation", q.status != "verified"},
                  {"status", q.status},
                  {"warning_codes", q.warning_codes},
                  {"unresolved_surfaces", q.unresolved_surfaces}};
    });
  });

  r.Raw("GET", "/api/documents/{id}/export", [&s](const ApiRequest& req, httplib::Response& res) {
    const std::string format = req.query("format").value_or("");
    const bool confirmed = req.query("confirm_unverified") == "true";
    struct Export {
      std::string body, mime, filename;
    };
    // The verdict depends only on the switches, so it is computed once, outside the transaction,
    // and also feeds the response headers.
    const QualityVerdict q = ExportQualityOf(s);
    ErrorOr<Export> out = LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<Export> {
      const Document doc = TRY(RequireDocument(c, req.param("id")));
      const std::string mime = TRY(ExportMimeType(doc, format));
      const StoredAnonymization a = TRY(CurrentAnonymization(c, doc));
      // This comes after the format and staleness checks and before the log entry, so an
      // unconfirmed export is never logged.
      if (q.status != "verified" && !confirmed) {
        return Conflict("EXPORT_CONFIRMATION_REQUIRED",
                        "Some surfaces were not verified; confirm the export.");
      }
      TRY(AppendLogEntry(c, "document_exported", {.project_id = doc.project_id, .document_id = doc.id},
                         {{"format", format}}));
      return Export{*a.anonymized_text, mime, ExportFileName(doc, format)};
    });
    // A raw route writes its own error response.
    if (!out.ok()) {
      WriteError(res, out.error());
      return;
    }
    res.set_header("Content-Disposition", ContentDisposition(out.value().filename));
    // Fixed values: plain-text export never adjusts layout, scans, attachments or interactive
    // content.
    res.set_header("X-Tavrin-Layout-Adjusted", "0");
    res.set_header("X-Tavrin-Redacted-Scan", "0");
    res.set_header("X-Tavrin-Attachments-Replaced", "0");
    res.set_header("X-Tavrin-Interactive-Removed", "{}");
    res.set_header("X-Tavrin-Quality-Status", q.status);
    // A JSON array of codes, empty when the export is verified.
    res.set_header("X-Tavrin-Warning-Codes", DumpJson(q.warning_codes));
    res.set_content(out.value().body, out.value().mime.c_str());
  });

  r.Get("/api/anonymization/restorability-check", [&s](const ApiRequest&) -> ErrorOr<Json> {
    // Only reads, so nothing is logged.
    return s.db->With([](Connection& c) { return RestorabilityReport(c); });
  });

  r.Post("/api/anonymization/deanonymize", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const Json body = TRY(req.JsonObject());
    // Both members are required and checked before the transaction opens.
    const std::string project_id = TRY(StringMember(body, "project_id"));
    const std::string text = TRY(StringMember(body, "text"));
    return LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<Json> {
      Json result = TRY(Restore(c, project_id, text));
      TRY(AppendLogEntry(c, "text_deanonymized", {.project_id = project_id}, RestoreCounts(result)));
      return result;
    });
  });

  // Restores a returned plain-text file and hands it back in its own format.
  r.Post("/api/anonymization/deanonymize-file", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    // Checks the multipart form for a "file" part before reading any of it.
    if (!req.http.has_file("file")) return Invalid("the form needs a file part");
    const httplib::MultipartFormData file = req.http.get_file_value("file");
    // Without a project_id form field, the default project is used.
    const std::string project_id = req.FormField("project_id").value_or(kDefaultProjectId);
    std::string ext;
    // The extension is lowercased, so "Notes.TXT" gives "txt"; a name without a dot leaves it
    // empty and is refused below.
    if (const size_t dot = file.filename.rfind('.'); dot != std::string::npos) {
      ext = file.filename.substr(dot + 1);
      std::transform(ext.begin(), ext.end(), ext.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    }
    if (ext != "txt" && ext != "csv") {
      return PlainTextOnly("restores");
    }
    // Decoded once, before the transaction, and echoed back as input_text after it, outside what
    // is logged.
    const std::string input = DecodeTextFile(file.content);
    Json result = TRY(LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<Json> {
      Json restored = TRY(Restore(c, project_id, input));
      Json counts = RestoreCounts(restored);
      counts["format"] = ext;
      TRY(AppendLogEntry(c, "file_deanonymized", {.project_id = project_id}, counts));
      return restored;
    }));
    result["input_text"] = input;
    Json warnings = Json::array();
    bool text_only = false;
    // Switch warnings are passed through; either of the two listed codes means no file can be
    // offered, so no download is added.
    for (const Json& warning : s.switches.restore_warnings()) {
      const std::string& code = warning["code"].get_ref<const std::string&>();
      text_only = text_only || code == "PDF_DOWNGRADED_TO_TXT" ||
                  code == "OCR_FORMAT_PRESERVATION_UNAVAILABLE";
      warnings.push_back(warning);
    }
    result["warnings"] = warnings;
    if (!text_only) {
      // The filename minus its extension and dot: "notes.txt" gives "notes_restored.txt", and
      // ".txt" falls back to "document".
      std::string stem = file.filename.substr(0, file.filename.size() - ext.size() - 1);
      if (stem.empty()) stem = "document";
      result["download"] = Json{
          {"file_base64", Base64(result["restored_text"].get<std::string>())},
          {"mime_type", ext == "csv" ? "text/csv" : "text/plain"},
          {"filename", stem + "_restored." + ext},
          {"format", ext}};
    }
    return result;
  });
}

}  // namespace devbackend
