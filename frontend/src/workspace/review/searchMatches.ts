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
 * The representative of a character's case class: the character that a
 * Unicode case-insensitive pattern (simple case folding, one character to
 * one) treats as equal and that every member of the class shares. Only a
 * candidate of the same UTF-16 length is taken, so offsets stay the same.
 */
function representative(character: string): string {
  const upperLower = character.toUpperCase().toLowerCase();
  const lower = character.toLowerCase();
  const same = new RegExp(character.replace(SYNTAX_CHARACTERS, "\\$&"), "iu");
  for (const candidate of [upperLower, lower]) {
    if (candidate.length === character.length && [...candidate].length === 1 && same.test(candidate)) return candidate;
  }
  return character;
}

// Folded code units of the Basic Multilingual Plane, worked out once each
// (0: not yet); astral characters are few and folded one by one.
const folded16 = new Uint16Array(0x10000);

function foldUnit(unit: number): number {
  let folded = folded16[unit]!;
  if (folded === 0) {
    folded = unit >= 0xd800 && unit <= 0xdfff ? unit : representative(String.fromCharCode(unit)).charCodeAt(0);
    folded16[unit] = folded;
  }
  return folded;
}

/** Folds every character, one by one. */
function foldEachUnit(text: string): string {
  const out = new Uint16Array(text.length);
  for (let i = 0; i < text.length; i += 1) {
    const unit = text.charCodeAt(i);
    if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
      const low = text.charCodeAt(i + 1);
      if (low >= 0xdc00 && low <= 0xdfff) {
        const pair = representative(text.slice(i, i + 2));
        out[i] = pair.charCodeAt(0);
        out[i + 1] = pair.charCodeAt(1);
        i += 1;
        continue;
      }
    }
    // ASCII letters fold to their lower case; others are looked up.
    out[i] = unit < 0x80 ? (unit >= 0x41 && unit <= 0x5a ? unit + 0x20 : unit) : foldUnit(unit);
  }
  let result = "";
  const piece = 0x2000;
  for (let i = 0; i < out.length; i += piece) result += String.fromCharCode(...out.subarray(i, i + piece));
  return result;
}

/**
 * The text with every character replaced by its case representative; same
 * length, same offsets. Letters of the ASCII range take the platform's lower
 * case at once; only runs of other characters are folded one by one.
 */
export function foldCase(text: string): string {
  const lowered = text.toLowerCase();
  if (lowered.length !== text.length) return foldEachUnit(text);
  const pieces: string[] = [];
  let last = 0;
  for (const run of text.matchAll(/[\u0080-\uffff]+/g)) {
    pieces.push(lowered.slice(last, run.index), foldEachUnit(run[0]));
    last = run.index + run[0].length;
  }
  pieces.push(lowered.slice(last));
  return pieces.join("");
}

// The last document folded: a search is usually typed into one document.
let lastFolded: { text: string; folded: string } | null = null;

function foldedDocument(text: string): string {
  if (lastFolded?.text !== text) lastFolded = { text, folded: foldCase(text) };
  return lastFolded.folded;
}

/**
 * Every match of the query taken literally, left to right without overlap.
 * Without case sensitivity characters compare by simple case folding (one
 * character to one, so "ß" never matches "SS").
 */
export function findSearchMatches(text: string, query: string, options: SearchOptions): SearchMatch[] {
  if (query === "") return [];
  const haystack = options.caseSensitive ? text : foldedDocument(text);
  const needle = options.caseSensitive ? query : foldCase(query);
  const matches: SearchMatch[] = [];
  for (let start = haystack.indexOf(needle); start !== -1; ) {
    const end = start + needle.length;
    // A match dropped for whole word is not searched again inside.
    if (!options.wholeWord || !(isWordUnit(text, start - 1) || isWordUnit(text, end))) matches.push({ start, end });
    start = haystack.indexOf(needle, end);
  }
  return matches;
}
