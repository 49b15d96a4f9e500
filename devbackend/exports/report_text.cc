/*
 * Holds the wording shared by the human-readable exports. Fixed tables map processing-log
 * operation names and chain-verification states to English and German text, and small formatters
 * handle times, bytes and detail objects. Both tables are searched by Find, which falls back to
 * the raw name, so an operation or state missing from a table still prints rather than failing.
 */
#include "exports/report_text.h"

#include <array>

namespace devbackend {
namespace {

// Views into string literals, so the tables can be constexpr and need no allocation.
struct Label {
  std::string_view name, english, german;
};

// The element count must match the list. Raising it without adding an entry leaves blank slots,
// and an extra entry does not compile.
constexpr std::array<Label, 26> kOperations = {{
    {"document_created", "Document added", "Dokument hinzugefügt"},
    {"detection_completed", "Detection completed", "Erkennung abgeschlossen"},
    {"document_anonymized", "Document anonymized", "Dokument anonymisiert"},
    {"document_exported", "Document exported", "Dokument exportiert"},
    {"text_deanonymized", "Text de-anonymized", "Text de-anonymisiert"},
    {"file_deanonymized", "File de-anonymized", "Datei de-anonymisiert"},
    {"mapping_exported", "Mapping exported", "Zuordnung exportiert"},
    {"mapping_destroyed", "Mapping destroyed", "Zuordnung vernichtet"},
    {"certificate_generated", "Destruction certificate generated",
     "Vernichtungszertifikat erstellt"},
    {"log_exported", "Processing log exported", "Verarbeitungsprotokoll exportiert"},
    {"document_deleted", "Document deleted", "Dokument gelöscht"},
    {"document_purged", "Document purged", "Dokument bereinigt"},
    {"project_created", "Project created", "Projekt erstellt"},
    {"project_deleted", "Project deleted", "Projekt gelöscht"},
    {"delete_all_data", "All data deleted", "Alle Daten gelöscht"},
    {"rule_created", "Detection rule created", "Erkennungsregel erstellt"},
    {"rule_updated", "Detection rule updated", "Erkennungsregel geändert"},
    {"rule_deleted", "Detection rule deleted", "Erkennungsregel gelöscht"},
    {"rules_imported", "Detection rules imported", "Erkennungsregeln importiert"},
    {"rules_exported", "Detection rules exported", "Erkennungsregeln exportiert"},
    {"crash_reporting_enabled", "Crash reporting enabled", "Absturzberichte aktiviert"},
    {"crash_reporting_disabled", "Crash reporting disabled", "Absturzberichte deaktiviert"},
    {"profile_created", "Detection profile created", "Erkennungsprofil erstellt"},
    {"profile_updated", "Detection profile updated", "Erkennungsprofil geändert"},
    {"profile_deleted", "Detection profile deleted", "Erkennungsprofil gelöscht"},
    {"profile_applied", "Detection profile applied", "Erkennungsprofil angewendet"},
}};

// What the verification checks: the chain of keyed values (HMAC-SHA-256
// under a key derived from the database key) and the newest entry against
// the proof kept in the system credential store. Nothing is signed.
constexpr std::array<Label, 4> kChainStates = {{
    {"ok",
     "Verified: the keyed hash chain (HMAC-SHA-256) is intact, and its newest entry matches the proof kept "
     "in the system credential store.",
     "Geprüft: Die Hash-Kette mit Schlüssel (HMAC-SHA-256) ist intakt, und ihr neuester Eintrag stimmt mit "
     "dem Nachweis im Schlüsselspeicher des Systems überein."},
    {"broken", "Tampered: the hash chain is broken; the log was modified.",
     "Manipuliert: Die Hash-Kette ist unterbrochen; das Protokoll wurde verändert."},
    {"head_mismatch",
     "Tampered: the log was truncated or rewritten; its newest entry no longer matches the proof kept in the "
     "system credential store.",
     "Manipuliert: Das Protokoll wurde gekürzt oder neu geschrieben; sein neuester Eintrag stimmt nicht mehr "
     "mit dem Nachweis im Schlüsselspeicher des Systems überein."},
    {"head_unverifiable",
     "Not fully verifiable: the entries are consistent, but the chain and its proof cannot be checked (the "
     "encryption key or the system credential store is not available).",
     "Nicht vollständig prüfbar: Die Einträge sind in sich stimmig, aber die Kette und ihr Nachweis lassen "
     "sich nicht prüfen (der Verschlüsselungsschlüssel oder der Schlüsselspeicher des Systems ist nicht "
     "verfügbar)."},
}};

// Linear scan on the exact name; the first match wins, and an unknown name comes back unchanged.
template <size_t N>
std::string Find(const std::array<Label, N>& table, std::string_view name, bool german) {
  for (const Label& l : table) {
    if (l.name == name) return std::string(german ? l.german : l.english);
  }
  return std::string(name);
}

}  // namespace

// Exact comparison: no language, "en", "DE" or "de-AT" all give English.
bool IsGerman(const std::optional<std::string>& lang) { return lang == "de"; }

// Keeps characters 0 to 9 as the date and 11 to 18 as the time, dropping any fraction and zone
// suffix without converting. Text shorter than 19 characters, or without 'T' at index 10, is
// returned as is.
std::string UtcTimeText(std::string_view iso) {
  // "YYYY-MM-DDTHH:MM:SS" and whatever follows (fraction, zone).
  if (iso.size() < 19 || iso[10] != 'T') return std::string(iso);
  return std::string(iso.substr(0, 10)) + " " + std::string(iso.substr(11, 8)) + " UTC";
}

std::string HexText(std::string_view bytes) {
  // Each byte becomes two digits, high nibble first: 0xAB gives "ab", and a 32-byte HMAC-SHA-256
  // value gives 64 characters.
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}

std::string DetailsText(const Json& details) {
  std::string out;
  // Anything other than an object, such as an array or a number, gives no text.
  if (!details.is_object()) return out;
  for (const auto& [key, value] : details.items()) {
    if (!out.empty()) out += " · ";
    // String values appear unquoted, and other values are written as JSON, e.g. "count=3 ·
    // type=PERSON".
    out += key + "=" + (value.is_string() ? value.get<std::string>() : DumpJson(value));
  }
  return out;
}

std::string OperationLabel(std::string_view operation, bool german) {
  return Find(kOperations, operation, german);
}

std::string ChainStatusText(std::string_view status, bool german) {
  return Find(kChainStates, status, german);
}

}  // namespace devbackend
