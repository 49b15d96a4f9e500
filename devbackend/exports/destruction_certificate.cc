/*
 * Renders a PDF certificate, in German or English, stating that a project's placeholder mapping
 * was deleted. It writes a heading and explanation, then the project and deletion time, then two
 * counts read from the log entry's details. After a rule it gives the entry's sequence number, its
 * hash in hex and the chain verification status, so the certificate can be checked against the
 * processing log. All content goes through PdfDocument calls in page order, and Finish yields the
 * bytes or the error.
 */
#include "exports/destruction_certificate.h"

#include "exports/report_text.h"
#include "pdf/pdf_document.h"

namespace devbackend {
namespace {

// A missing key or a non-integer value reads as "0": {"affected_documents": 3} gives "3", while
// the string "3" gives "0".
std::string Count(const Json& details, const char* key) {
  auto it = details.find(key);
  return it != details.end() && it->is_number_integer() ? std::to_string(it->get<int64_t>()) : "0";
}

}  // namespace

ErrorOr<std::string> DestructionCertificatePdf(const CertificateFacts& facts, bool german) {
  const Json& details = facts.destruction.details;
  PdfDocument pdf(german ? "Vernichtungszertifikat" : "Certificate of mapping destruction");
  pdf.Paragraph(german ? "Vernichtungszertifikat" : "Certificate of mapping destruction",
                {.size = 18, .bold = true});
  pdf.Space(10);
  pdf.Paragraph(
      german ? "Dieses Zertifikat belegt, dass die Zuordnung des unten genannten Projekts – die "
               "Zuordnungstabelle zwischen Platzhaltern und Originalwerten samt ihren "
               "Entitätsgruppen – in Tavrin unwiderruflich gelöscht wurde. Damit anonymisierte "
               "Dokumente lassen sich über Tavrin nicht mehr re-identifizieren: Aus der "
               "Pseudonymisierung ist eine Anonymisierung geworden."
             : "This certificate documents that the mapping of the project below – the table "
               "that assigned placeholders to original values, with its entity clusters – was "
               "irreversibly deleted in Tavrin. Documents anonymized with it can no longer be "
               "re-identified from Tavrin: the pseudonymization has become anonymization.");
  pdf.Space(14);
  pdf.Field(german ? "Projekt" : "Project", facts.project_name);
  pdf.Field(german ? "Projekt-ID" : "Project ID", facts.project_id);
  // Falls back to the raw text when created_at is not in ISO form.
  pdf.Field(german ? "Vernichtet am" : "Destroyed at", UtcTimeText(facts.destruction.created_at));
  pdf.Field(german ? "Vernichtete Zuordnungseinträge" : "Mapping entries destroyed",
            Count(details, "placeholders_destroyed"));
  pdf.Field(german ? "Betroffene anonymisierte Dokumente" : "Anonymized documents affected",
            Count(details, "affected_documents"));
  pdf.Space(8);
  pdf.Rule();
  pdf.Space(4);
  // Written as "#" plus seq, the same form the processing-log PDF uses for its entries.
  pdf.Field(german ? "Eintrag im Verarbeitungsprotokoll" : "Processing log entry",
            "#" + std::to_string(facts.destruction.seq));
  // Small monospace lower-case hex, the same form as the entry_hash column of the log exports.
  pdf.Field(german ? "Eintrags-Hash (HMAC-SHA-256)" : "Entry hash (HMAC-SHA-256)",
            HexText(facts.destruction.entry_hash), {.size = 7, .monospace = true});
  // An unknown status is printed as its raw name.
  pdf.Field(german ? "Prüfung des Protokolls" : "Log verification",
            ChainStatusText(facts.verification.status, german));
  pdf.Field(german ? "Ausgestellt am" : "Issued at", UtcTimeText(facts.issued_at));
  pdf.Space(14);
  pdf.Paragraph(german ? "Die Originaldokumente sind von dieser Löschung nicht betroffen; sie "
                         "bleiben auf diesem Gerät, bis sie gesondert bereinigt werden."
                       : "The original documents are not affected by this deletion; they stay "
                         "on this machine until they are purged separately.",
                {.muted = true});
  pdf.Space(6);
  pdf.Paragraph(german ? "Der Eintrag lässt sich in Tavrin unter Einstellungen → "
                         "Verarbeitungsprotokoll prüfen."
                       : "The entry can be checked in Tavrin under Settings → Processing log.",
                {.muted = true});
  // Finish's result is passed on unchanged, error included.
  return pdf.Finish();
}

}  // namespace devbackend
