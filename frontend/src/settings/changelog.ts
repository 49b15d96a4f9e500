// What changed in each released version, in English and German, newest
// first. The what's-new dialog of the settings tab is its one reader.

export interface ChangelogEntry {
  /** Three whole numbers joined by points, unique within the list. */
  version: string;
  /** The release date as year-month-day, shown as written; absent for the newest entry. */
  date?: string;
  /** One change per line, each ending with a full stop. */
  en: readonly string[];
  /** As many lines as `en`: line n is the German of English line n. */
  de: readonly string[];
}

export const CHANGELOG: readonly ChangelogEntry[] = [
  {
    version: "1.0.8",
    en: [
      "Process several files or a whole folder in one go: Tavrin works through them one after another, then you review the results one by one.",
      "You can rename the placeholder for any entity, for example [MANDANT_1] instead of [PERSON_1], from the mapping table.",
      "Every file Tavrin saves now asks you where to put it instead of landing in Downloads.",
      "The text recognition notice is proportional: a small image in a normal PDF no longer reads like a scanned document.",
    ],
    de: [
      "Mehrere Dateien oder ein ganzer Ordner in einem Durchgang: Tavrin verarbeitet sie nacheinander, danach prüfen Sie die Ergebnisse einzeln.",
      "Sie können den Platzhalter jeder Entität in der Zuordnungstabelle umbenennen, zum Beispiel [MANDANT_1] statt [PERSON_1].",
      "Jede Datei, die Tavrin speichert, fragt jetzt nach dem Speicherort, statt im Download-Ordner zu landen.",
      "Der Hinweis zur Texterkennung ist jetzt verhältnismäßig: Ein kleines Bild in einem normalen PDF wirkt nicht mehr wie ein gescanntes Dokument.",
    ],
  },
  {
    version: "1.0.7",
    date: "2026-08-16",
    en: [
      "Problems with the system credential store are explained clearly instead of appearing as a connection error.",
      "Update notices now reach you even if you never took the guided tour.",
      "German wording now clearly separates cleaning up originals from deleting a document.",
      "An interrupted model download no longer leaves large temporary files behind.",
    ],
    de: [
      "Probleme mit dem Anmeldedatenspeicher des Systems werden verständlich erklärt, statt als Verbindungsfehler zu erscheinen.",
      "Update-Hinweise erreichen Sie jetzt auch, wenn Sie die geführte Tour nie gestartet haben.",
      "Die deutschen Texte unterscheiden jetzt klar zwischen dem Bereinigen von Originalen und dem Löschen eines Dokuments.",
      "Ein abgebrochener Modell-Download hinterlässt keine großen temporären Dateien mehr.",
    ],
  },
  {
    version: "1.0.6",
    date: "2026-08-13",
    en: [
      "Files that Tavrin saves, including exports, restored documents and the encryption key backup, now reliably reach your disk on Linux.",
    ],
    de: [
      "Dateien, die Tavrin speichert, darunter Exporte, wiederhergestellte Dokumente und das Schlüssel-Backup, landen unter Linux jetzt zuverlässig auf dem Datenträger.",
    ],
  },
  {
    version: "1.0.5",
    date: "2026-08-10",
    en: [
      "Connect Tavrin to Claude: anonymize a file from Claude Desktop or Claude Code, work with the safe text, and restore the answer locally.",
      "A new guided tour walks you through the whole workflow on a sample letter.",
      "PDF exports keep the exact fonts and layout of real-world documents.",
      "Exported scans now carry a searchable text layer, and restored scans come back as PDFs.",
      "Amounts of money are detected as their own category.",
      "Phone numbers no longer swallow the numbering of a following list item.",
      "The app verifies at startup that every detection component loads correctly.",
    ],
    de: [
      "Verbinden Sie Tavrin mit Claude: Anonymisieren Sie eine Datei aus Claude Desktop oder Claude Code, arbeiten Sie mit dem sicheren Text und stellen Sie die Antwort lokal wieder her.",
      "Eine neue geführte Tour zeigt den gesamten Ablauf an einem Beispielbrief.",
      "PDF-Exporte behalten die genauen Schriften und das Layout realer Dokumente.",
      "Exportierte Scans enthalten jetzt eine durchsuchbare Textebene, und wiederhergestellte Scans kommen als PDF zurück.",
      "Geldbeträge werden als eigener Typ erkannt.",
      "Telefonnummern verschlucken nicht mehr die Nummerierung eines folgenden Listenpunkts.",
      "Die App prüft beim Start, ob jede Erkennungskomponente korrekt lädt.",
    ],
  },
  {
    version: "1.0.4",
    date: "2026-07-18",
    en: [
      "Anonymized DOCX files that come back unchanged now restore byte-exact, including multi-line names and addresses.",
      "Settings now shows what changed in each version.",
    ],
    de: [
      "Anonymisierte DOCX-Dateien, die unverändert zurückkommen, werden jetzt bytegenau wiederhergestellt, auch mehrzeilige Namen und Adressen.",
      "Die Einstellungen zeigen jetzt, was sich in jeder Version geändert hat.",
    ],
  },
  {
    version: "1.0.3",
    date: "2026-07-14",
    en: ["Better detection in long documents.", "The Windows app is now fully signed."],
    de: ["Bessere Erkennung in langen Dokumenten.", "Die Windows-App ist jetzt vollständig signiert."],
  },
  {
    version: "1.0.2",
    date: "2026-07-12",
    en: [
      "New detection types: bank accounts, VAT IDs, company registration numbers and vehicle identification numbers.",
      "Smarter handling of dates.",
      "Faster detection and instant feedback when starting a scan.",
      "More reliable first-run model downloads.",
      "Stronger local encryption.",
    ],
    de: [
      "Neue Erkennungstypen: Bankkonten, USt-IdNrn., Handelsregisternummern und Fahrzeug-Identifizierungsnummern.",
      "Klügerer Umgang mit Datumsangaben.",
      "Schnellere Erkennung und sofortige Rückmeldung beim Start eines Scans.",
      "Zuverlässigere Modell-Downloads beim ersten Start.",
      "Stärkere lokale Verschlüsselung.",
    ],
  },
  {
    version: "1.0.1",
    date: "2026-07-10",
    en: ["Linux support (AppImage and .deb).", "Improved export safety and detection accuracy."],
    de: ["Linux-Unterstützung (AppImage und .deb).", "Sicherere Exporte und genauere Erkennung."],
  },
  {
    version: "1.0.0",
    date: "2026-07-08",
    en: ["First public release.", "More document formats, richer detection and a refined review experience."],
    de: ["Erste öffentliche Version.", "Mehr Dokumentformate, umfassendere Erkennung und eine überarbeitete Prüfansicht."],
  },
];
