import type { Span } from "../text/paragraphs";

export interface SearchOptions {
  caseSensitive: boolean;
  wholeWord: boolean;
}

/** A match of the search: UTF-16 offsets into the text, end exclusive. */
export type SearchMatch = Span;

const SYNTAX_CHARACTERS = /[.*+?^${}()|[\]\\]/g;

/** Letters, numbers and "_" count as word characters, one UTF-16 code unit at a time. */
const WORD_UNIT = /[\p{L}\p{N}_]/u;

function isWordUnit(text: string, index: number): boolean {
  if (index < 0 || index >= text.length) return false;
  return WORD_UNIT.test(text[index]!);
}

/**
 * Every match of the query taken literally, left to right without overlap.
 * Without case sensitivity characters compare by simple case folding (one
 * character to one, so "ß" never matches "SS").
 */
export function findSearchMatches(text: string, query: string, options: SearchOptions): SearchMatch[] {
  if (query === "") return [];
  const pattern = new RegExp(query.replace(SYNTAX_CHARACTERS, "\\$&"), options.caseSensitive ? "gu" : "giu");
  const matches: SearchMatch[] = [];
  for (let found = pattern.exec(text); found !== null; found = pattern.exec(text)) {
    const start = found.index;
    const end = start + found[0].length;
    if (end === start) {
      pattern.lastIndex = start + 1;
      continue;
    }
    // A match dropped for whole word is not searched again inside.
    if (options.wholeWord && (isWordUnit(text, start - 1) || isWordUnit(text, end))) continue;
    matches.push({ start, end });
  }
  return matches;
}
