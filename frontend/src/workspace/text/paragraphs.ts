// Cutting a document's text into lines and a line into plain and marked
// pieces. Offsets are UTF-16 code units of the text as the page holds it,
// the same units as the findings' `start` and `end`.

/** One line of the document, without its line feed. */
export interface Paragraph {
  text: string;
  /** Index of its first character in the document text. */
  start: number;
  /** `start` plus the length of `text`. */
  end: number;
  index: number;
}

export interface Span {
  start: number;
  end: number;
}

/** A piece of a paragraph: plain text, or the part of a finding that lies in it. */
export type TextSegment<D extends Span = Span> =
  | { type: "text"; text: string; start: number; end: number }
  | { type: "detection"; text: string; start: number; end: number; detection: D };

/**
 * A text's lines, found as far as they are asked for: only where each starts
 * is recorded, and a line's own object is made the first time it is asked
 * for. Opening a document of thousands of lines draws the first few dozen
 * before the rest of the text is even looked at; the count of lines, or a
 * line further down, finds the line feeds up to there.
 */
export class Paragraphs implements Iterable<Paragraph> {
  /**
   * starts[i]: where line i begins, for the `found` lines found so far; once
   * the last line is found, starts[found]: one past the text's end, where a
   * further line would begin.
   */
  private starts = new Uint32Array(64);
  private found = 1;
  private complete = false;
  private readonly made = new Map<number, Paragraph>();

  constructor(private readonly text: string) {}

  /** How many lines the text has (all its line feeds found). */
  get length(): number {
    this.findUpTo(Number.POSITIVE_INFINITY);
    return this.found;
  }

  /** Finds lines until line `index` and where it ends are known, or the text ends. */
  private findUpTo(index: number): void {
    const { text } = this;
    while (!this.complete && this.found <= index + 1) {
      if (this.found + 1 >= this.starts.length) {
        const grown = new Uint32Array(this.starts.length * 2);
        grown.set(this.starts);
        this.starts = grown;
      }
      const lineFeed = text.indexOf("\n", this.starts[this.found - 1]!);
      if (lineFeed === -1) {
        this.starts[this.found] = text.length + 1;
        this.complete = true;
      } else {
        this.starts[this.found++] = lineFeed + 1;
      }
    }
  }

  /** Whether line `index` exists; its start and end are known when it does. */
  private has(index: number): boolean {
    if (!(index >= 0)) return false;
    this.findUpTo(index);
    return index < this.found;
  }

  /** Line `index`, or undefined outside the text. */
  at(index: number): Paragraph | undefined {
    if (!this.has(index)) return undefined;
    let paragraph = this.made.get(index);
    if (!paragraph) {
      const start = this.starts[index]!;
      const end = this.starts[index + 1]! - 1;
      paragraph = { text: this.text.slice(start, end), start, end, index };
      this.made.set(index, paragraph);
    }
    return paragraph;
  }

  /** How many characters line `index` holds, without making its object; 0 outside the text. */
  lengthOf(index: number): number {
    return this.has(index) ? this.starts[index + 1]! - 1 - this.starts[index]! : 0;
  }

  /** Where line `index` begins (past the text's end for an index past the last line). */
  startOf(index: number): number {
    if (index <= 0) return 0;
    return this.has(index) ? this.starts[index]! : this.starts[this.found]!;
  }

  /** Where line `index` ends, its line feed not counted. */
  endOf(index: number): number {
    return this.startOf(index + 1) - 1;
  }

  *[Symbol.iterator](): Iterator<Paragraph> {
    for (let index = 0; this.has(index); index += 1) yield this.at(index)!;
  }
}

/**
 * Splits at every line feed and nothing else: a carriage return before it
 * stays at the end of its line, and an empty text is one empty paragraph.
 */
export function splitParagraphs(text: string): Paragraphs {
  return new Paragraphs(text);
}

/** The spans that overlap the paragraph, in the order given. */
export function paragraphDetections<D extends Span>(paragraph: Paragraph, detections: readonly D[]): D[] {
  return detections.filter((d) => d.start < paragraph.end && d.end > paragraph.start);
}

/** The spans sorted by start; the list itself when it already is (findings usually arrive in text order). */
export function byStart<D extends Span>(detections: readonly D[]): readonly D[] {
  let sorted = true;
  for (let i = 1; i < detections.length && sorted; i += 1) sorted = detections[i - 1]!.start <= detections[i]!.start;
  // The sort is stable: equal starts keep their given order.
  return sorted ? detections : [...detections].sort((a, b) => a.start - b.start);
}

/**
 * Cuts a paragraph (its text lying at `offset` in the document) into plain
 * and marked pieces. A finding that overlaps an earlier one is clipped to
 * begin where that one ended; one that ends there or before is not drawn.
 */
export function segmentText<D extends Span>(text: string, offset: number, detections: readonly D[]): TextSegment<D>[] {
  const segments: TextSegment<D>[] = [];
  let cursor = 0;
  for (const detection of byStart(detections)) {
    const localStart = Math.max(0, detection.start - offset);
    const localEnd = Math.min(detection.end - offset, text.length);
    if (localEnd <= cursor || localEnd <= localStart) continue;
    const pieceStart = Math.max(localStart, cursor);
    if (pieceStart > cursor) {
      segments.push({ type: "text", text: text.slice(cursor, pieceStart), start: offset + cursor, end: offset + pieceStart });
    }
    segments.push({
      type: "detection",
      text: text.slice(pieceStart, localEnd),
      start: offset + pieceStart,
      end: offset + localEnd,
      detection,
    });
    cursor = localEnd;
  }
  if (cursor < text.length) {
    segments.push({ type: "text", text: text.slice(cursor), start: offset + cursor, end: offset + text.length });
  }
  return segments;
}

/** The last paragraph whose start is at or before the offset; the first when none is. */
export function paragraphAt(paragraphs: Paragraphs, offset: number): Paragraph | undefined {
  let low = 0;
  let high = paragraphs.length - 1;
  let found = 0;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (paragraphs.startOf(middle) <= offset) {
      found = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return paragraphs.at(found);
}

/** The index of the first paragraph that ends after the offset (paragraphs.length when none does). */
function firstEndingAfter(paragraphs: Paragraphs, offset: number): number {
  let low = 0;
  let high = paragraphs.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (paragraphs.endOf(middle) > offset) high = middle;
    else low = middle + 1;
  }
  return low;
}

/** The indices of the paragraphs a span overlaps, as `paragraphDetections` counts overlap. */
export function paragraphRange(paragraphs: Paragraphs, span: Span): { first: number; last: number } {
  const first = firstEndingAfter(paragraphs, span.start);
  let last = first - 1;
  while (last + 1 < paragraphs.length && paragraphs.startOf(last + 1) < span.end) last += 1;
  return { first, last };
}

/** The indices of the spans, sorted by start, that start in one of the given paragraphs; ascending. */
export function spansStartingIn(
  spans: readonly Span[],
  paragraphs: Paragraphs,
  indices: Iterable<number>,
): number[] {
  const found: number[] = [];
  for (const index of [...indices].sort((a, b) => a - b)) {
    const paragraph = paragraphs.at(index);
    if (!paragraph) continue;
    let low = 0;
    let high = spans.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (spans[middle]!.start >= paragraph.start) high = middle;
      else low = middle + 1;
    }
    for (let i = low; i < spans.length && spans[i]!.start < paragraph.end; i += 1) found.push(i);
  }
  return found;
}
