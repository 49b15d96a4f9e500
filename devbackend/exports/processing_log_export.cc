/*
 * Renders a list of processing-log entries, given as JSON objects, in two forms for the user: a
 * CSV table with one row per entry, and a PDF with a summary header and one block per entry. Both
 * forms read fields through Member, which treats a missing or non-string field as empty. Both show
 * the operation through OperationLabel and keep each entry's hash. The PDF header gives the export
 * time, entry count, chain verification and whichever filters were set.
 */
#include "exports/processing_log_export.h"

#include "core/csv.h"
#include "exports/report_text.h"
#include "pdf/pdf_document.h"

namespace devbackend {
namespace {

// Only string members are read this way; numbers such as seq go through value() instead.
std::string Member(const Json& entry, const char* key) {
  auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string ProcessingLogCsv(const Json& entries, bool german) {
  // The same ten columns appear in both languages, in the order of the rows below; only their
  // titles change.
  const std::vector<std::string> header =
      german ? std::vector<std::string>{"Nr.",         "Zeitpunkt (UTC)",
                                        "Vorgang",     "Beschreibung",
                                        "Projekt-ID",  "Projekt",
                                        "Dokument-ID", "Dokument",
                                        "Details",     "Eintrags-Hash (HMAC-SHA-256)"}
             : std::vector<std::string>{
                   "seq",          "created_at",  "operation",         "description", "project_id",
                   "project_name", "document_id", "document_filename", "details",     "entry_hash"};
  const char delimiter = CsvDelimiter(german);
  std::string csv = CsvRecord(header, delimiter);
  for (const Json& e : entries) {
    const std::string operation = Member(e, "operation");
    // The operation appears twice, first as its raw name and then as its label. A missing seq
    // prints as 0, and missing details as an empty object.
    csv += CsvRecord({std::to_string(e.value("seq", int64_t{0})), Member(e, "created_at"), operation,
                      OperationLabel(operation, german), Member(e, "project_id"),
                      Member(e, "project_name"), Member(e, "document_id"),
                      Member(e, "document_filename"), DumpJson(e.value("details", Json::object())),
                      Member(e, "entry_hash")},
                     delimiter);
  }
  return csv;
}

ErrorOr<std::string> ProcessingLogPdf(const Json& entries, const LogExportHeader& header,
                                      bool german) {
  // The callback supplies the footer text for page n of m.
  PdfDocument pdf(german ? "Verarbeitungsprotokoll" : "Processing log", [german](int page, int pages) {
    return (german ? "Seite " : "Page ") + std::to_string(page) + (german ? " von " : " of ") +
           std::to_string(pages);
  });
  pdf.Paragraph(german ? "Verarbeitungsprotokoll" : "Processing log", {.size = 18, .bold = true});
  pdf.Paragraph(german ? "Jeder Vorgang mit Zeit, Anzahlen und Art, nie mit Dokumentinhalten."
                       : "Every operation with time, counts and type, never with document content.",
                {.muted = true});
  pdf.Space(12);
  pdf.Field(german ? "Exportiert am" : "Exported at", UtcTimeText(header.exported_at));
  pdf.Field(german ? "Einträge" : "Entries", std::to_string(entries.size()));
  // When a first broken entry is known, its number is appended, e.g. " First affected entry: #42".
  pdf.Field(german ? "Prüfung der Kette" : "Chain verification",
            ChainStatusText(header.verification.status, german) +
                (header.verification.first_broken_seq
                     ? (german ? " Erster betroffener Eintrag: #" : " First affected entry: #") +
                           std::to_string(*header.verification.first_broken_seq)
                     : ""));
  const LogFilter& f = header.filter;
  if (f.project_id) {
    // Falls back to the filter's project id when no project name is given.
    pdf.Field(german ? "Projekt" : "Project", header.project_name.value_or(*f.project_id));
  }
  if (f.operation)
    pdf.Field(german ? "Vorgang" : "Operation", OperationLabel(*f.operation, german));
  if (f.date_from) pdf.Field(german ? "Ab" : "From", UtcTimeText(*f.date_from));
  if (f.date_to) pdf.Field(german ? "Vor" : "Before", UtcTimeText(*f.date_to));
  pdf.Space(6);
  pdf.Rule();
  if (entries.empty()) {
    // Gives a note under the header in place of an empty body.
    pdf.Paragraph(german ? "Keine Vorgänge." : "No operations.", {.muted = true});
  }
  // Each entry on one page, so a page break never parts an entry from its
  // details and hash.
  for (const Json& e : entries) {
    pdf.Space(4);
    std::vector<PdfParagraph> entry = {
        {"#" + std::to_string(e.value("seq", int64_t{0})) + "   " +
             UtcTimeText(Member(e, "created_at")) + "   " +
             OperationLabel(Member(e, "operation"), german),
         {.bold = true}}};
    std::string about;
    // Joins the non-empty parts with " · ". For both project and document, the name is preferred
    // over the id.
    const auto add = [&](const std::string& part) {
      if (part.empty()) return;
      if (!about.empty()) about += " · ";
      about += part;
    };
    const std::string project = Member(e, "project_name");
    add(project.empty() ? Member(e, "project_id") : project);
    const std::string document = Member(e, "document_filename");
    add(document.empty() ? Member(e, "document_id") : document);
    add(DetailsText(e.value("details", Json::object())));
    if (!about.empty()) entry.push_back({about, {.muted = true}, 12});
    // The hash line is always added, so every block ends with it.
    entry.push_back({Member(e, "entry_hash"), {.size = 7, .muted = true, .monospace = true}, 12});
    pdf.KeepTogether(entry);
  }
  return pdf.Finish();
}

}  // namespace devbackend
