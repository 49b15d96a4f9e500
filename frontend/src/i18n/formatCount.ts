/** The digit-group separator of each interface language. */
const GROUP_SEPARATORS: Record<string, string> = { en: ",", de: "." };

/**
 * A whole count with its digits grouped in threes as the interface language
 * writes them ("1,039,999", "1.039.999"). Written out here rather than with
 * the browser's number formats: the first of those in a page loads the
 * locale's data, tens of milliseconds in one piece, the moment a document's
 * figures are first shown.
 */
export function formatCount(count: number, language: string | undefined): string {
  const separator = GROUP_SEPARATORS[language?.slice(0, 2) ?? ""] ?? GROUP_SEPARATORS.en!;
  const digits = String(Math.trunc(Math.abs(count)));
  const grouped = digits.replace(/\B(?=(\d{3})+$)/g, separator);
  return count < 0 ? `-${grouped}` : grouped;
}
