/**
 * The language of a file the backend renders for the user (rules CSV,
 * mapping export, processing-log export, destruction certificate): "de" for
 * a German interface, else "en".
 */
export function exportLanguage(language: string | undefined): "de" | "en" {
  return (language ?? "").toLowerCase().startsWith("de") ? "de" : "en";
}
