/** How each interface language writes a number: digit groups and the decimal mark. */
const SEPARATORS: Record<string, { group: string; decimal: string }> = {
  en: { group: ",", decimal: "." },
  de: { group: ".", decimal: "," },
};

/**
 * A number as the interface language writes it: "1,039,999.5" in English,
 * "1.039.999,5" in German. With `fractionDigits` the number is rounded to
 * that many decimals ("1.0"); without, it keeps the decimals it has.
 * Written out here rather than with the browser's number formats: the first
 * of those in a page loads the locale's data, tens of milliseconds in one
 * piece, the moment a document's figures are first shown.
 */
export function formatNumber(value: number, language: string | undefined, fractionDigits?: number): string {
  const { group, decimal } = SEPARATORS[language?.slice(0, 2) ?? ""] ?? SEPARATORS.en!;
  const magnitude = Math.abs(value);
  const written = fractionDigits === undefined ? String(magnitude) : magnitude.toFixed(fractionDigits);
  const [whole = "", fraction] = written.split(".");
  const grouped = whole.replace(/\B(?=(\d{3})+$)/g, group);
  const text = fraction === undefined ? grouped : `${grouped}${decimal}${fraction}`;
  return value < 0 ? `-${text}` : text;
}
