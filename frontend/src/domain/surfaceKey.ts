/**
 * A value as entity labels are matched: white-space runs (any Unicode white
 * space) become one blank, the ends are trimmed, letters are lower-cased.
 */
export function normalizeSurface(text: string): string {
  return text
    .split(/\s+/u)
    .filter((piece) => piece !== "")
    .join(" ")
    .toLowerCase();
}
