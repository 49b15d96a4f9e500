/** A stretch of returned text: plain, or one placeholder with its brackets. */
export interface TextSegment {
  text: string;
  isPlaceholder: boolean;
}

// A tag of upper-case ASCII letters and underscores, starting with a letter,
// then an underscore and a number: what the anonymizer writes. Lower-case,
// digits inside the tag or a missing number are the model's own text.
const PLACEHOLDER = /\[[A-Z][A-Z_]*_[0-9]+\]/g;

/** Splits the text at its placeholders, left to right; no segment is empty. */
export function placeholderSegments(text: string): TextSegment[] {
  const segments: TextSegment[] = [];
  let plainStart = 0;
  for (const match of text.matchAll(PLACEHOLDER)) {
    if (match.index > plainStart) segments.push({ text: text.slice(plainStart, match.index), isPlaceholder: false });
    segments.push({ text: match[0], isPlaceholder: true });
    plainStart = match.index + match[0].length;
  }
  if (plainStart < text.length) segments.push({ text: text.slice(plainStart), isPlaceholder: false });
  return segments;
}
