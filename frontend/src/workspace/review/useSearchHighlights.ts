import { useEffect, type RefObject } from "react";
import type { SearchMatch } from "./searchMatches";

/** The element that holds a text position, and the position its text begins at. */
export interface LocatedText {
  element: HTMLElement;
  base: number;
}

export type Locate = (position: number) => LocatedText | null;

export interface SearchHighlightsOptions {
  containerRef: RefObject<HTMLElement | null>;
  matches: readonly SearchMatch[];
  currentMatchIndex: number;
  locate: Locate;
  enabled: boolean;
  /** Any value whose change means the text's elements were drawn anew. */
  layoutVersion?: unknown;
  /**
   * The indices of the matches near the visible area, when the view knows
   * them: only these and the current match are painted. The page re-examines
   * every painted range on each change to the text's elements or styles, so
   * painting the 90,000 matches of one letter in a long document would hold
   * up every later frame. Without it all matches are painted.
   */
  nearView?: readonly number[];
  /** The registry name of the other matches; the current one is `name` + "-current". */
  name?: string;
  /**
   * How the current match is brought to the middle of its scroll area: "match"
   * scrolls to the match's own rectangle (all of the text is laid out); a
   * function is given the match to bring into view (a view that draws only
   * the lines near the view scrolls its line there and draws it).
   */
  reveal: "match" | ((match: SearchMatch) => void);
}

/** Ranges built per slice of work; a few milliseconds' worth. */
const RANGES_PER_SLICE = 1000;

function hasHighlightApi(): boolean {
  return typeof CSS !== "undefined" && "highlights" in CSS && typeof Highlight === "function";
}

/** An element's text nodes in document order with the running total of their lengths. */
interface TextIndex {
  nodes: Text[];
  ends: number[];
}

function textIndex(element: HTMLElement): TextIndex {
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  const nodes: Text[] = [];
  const ends: number[] = [];
  let total = 0;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    total += (node as Text).data.length;
    nodes.push(node as Text);
    ends.push(total);
  }
  return { nodes, ends };
}

/** The first text node whose running total reaches the position; past the end, the last node's end. */
function pointAt(index: TextIndex, position: number): [Text, number] {
  let low = 0;
  let high = index.ends.length - 1;
  if (position >= index.ends[high]!) return [index.nodes[high]!, index.nodes[high]!.data.length];
  while (low < high) {
    const middle = (low + high) >> 1;
    if (index.ends[middle]! >= position) high = middle;
    else low = middle + 1;
  }
  const before = low === 0 ? 0 : index.ends[low - 1]!;
  return [index.nodes[low]!, position - before];
}

/** Builds ranges for matches, remembering each element's text nodes for one pass. */
class RangeBuilder {
  private readonly indexes = new Map<HTMLElement, TextIndex>();

  constructor(private readonly locate: Locate) {}

  /** A live range, which the page keeps up to date as the text's elements change. */
  range(match: SearchMatch): Range | null {
    const ends = this.ends(match);
    if (!ends) return null;
    try {
      const range = document.createRange();
      range.setStart(...ends[0]);
      range.setEnd(...ends[1]);
      return range;
    } catch {
      return null;
    }
  }

  /**
   * A range to paint. A static one where the page has them: the page updates
   * every live range on each removal of an element, and the marks of lines
   * leaving the view are removed by the hundred while it scrolls. The
   * highlights are built anew whenever the lines are redrawn.
   */
  paintedRange(match: SearchMatch): AbstractRange | null {
    if (typeof StaticRange !== "function") return this.range(match);
    const ends = this.ends(match);
    if (!ends) return null;
    const [[startContainer, startOffset], [endContainer, endOffset]] = ends;
    return new StaticRange({ startContainer, startOffset, endContainer, endOffset });
  }

  private ends(match: SearchMatch): [[Text, number], [Text, number]] | null {
    const located = this.locate(match.start);
    if (!located) return null;
    let index = this.indexes.get(located.element);
    if (!index) {
      index = textIndex(located.element);
      this.indexes.set(located.element, index);
    }
    if (index.nodes.length === 0) return null;
    return [pointAt(index, match.start - located.base), pointAt(index, match.end - located.base)];
  }
}

function scrollArea(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") return node;
  }
  return null;
}

/**
 * Paints the matches of the search with the Custom Highlight API (the text's
 * elements stay untouched), or, without it, selects the current match.
 */
export function useSearchHighlights({
  containerRef,
  matches,
  currentMatchIndex,
  locate,
  enabled,
  layoutVersion,
  nearView,
  name = "tavrin-search",
  reveal,
}: SearchHighlightsOptions): void {
  useEffect(() => {
    const api = hasHighlightApi();
    const currentName = `${name}-current`;
    const clear = () => {
      if (api) {
        CSS.highlights.delete(name);
        CSS.highlights.delete(currentName);
      }
    };
    const container = containerRef.current;
    if (!enabled || matches.length === 0 || !container?.isConnected) {
      clear();
      return;
    }
    const builder = new RangeBuilder(locate);
    if (api) {
      // The current match is painted at once. The others' ranges are built
      // in slices between tasks, so a search for one letter in a long
      // document never holds up the page, and registered together at the
      // end: the page re-examines a highlight whenever it changes, so
      // growing it slice by slice would cost that work once per slice.
      const current = new Highlight();
      const currentRange = matches[currentMatchIndex] ? builder.paintedRange(matches[currentMatchIndex]) : null;
      if (currentRange) current.add(currentRange);
      CSS.highlights.set(currentName, current);
      const painted = nearView ?? null;
      const count = painted ? painted.length : matches.length;
      const others: AbstractRange[] = [];
      let next = 0;
      let timer: ReturnType<typeof setTimeout> | null = null;
      const addSlice = () => {
        const end = Math.min(count, next + RANGES_PER_SLICE);
        for (; next < end; next += 1) {
          const index = painted ? painted[next]! : next;
          if (index === currentMatchIndex) continue;
          const range = builder.paintedRange(matches[index]!);
          if (range) others.push(range);
        }
        if (next < count) {
          timer = setTimeout(addSlice, 0);
          return;
        }
        timer = null;
        const highlight = new Highlight();
        for (const range of others) highlight.add(range);
        CSS.highlights.set(name, highlight);
      };
      addSlice();
      return () => {
        if (timer !== null) clearTimeout(timer);
        clear();
      };
    }
    const match = matches[currentMatchIndex];
    const range = match ? builder.range(match) : null;
    if (range) {
      const selection = window.getSelection();
      selection?.removeAllRanges();
      selection?.addRange(range);
    }
    return () => window.getSelection()?.removeAllRanges();
  }, [containerRef, matches, currentMatchIndex, locate, enabled, layoutVersion, nearView, name]);

  useEffect(() => {
    const match = matches[currentMatchIndex];
    if (!enabled || !match) return;
    if (typeof reveal === "function") {
      reveal(match);
      return;
    }
    const located = locate(match.start);
    if (!located) return;
    const range = new RangeBuilder(locate).range(match);
    const area = scrollArea(located.element);
    if (!range || !area) return;
    const target = range.getBoundingClientRect();
    const box = area.getBoundingClientRect();
    area.scrollBy?.({ top: target.top - box.top - box.height / 2 + target.height / 2, behavior: "smooth" });
    // The layout version only redraws; it never moves the view.
  }, [matches, currentMatchIndex, locate, enabled, reveal]);
}
