import { defaultRangeExtractor, useVirtualizer, type Range, type VirtualItem } from "@tanstack/react-virtual";
import { useCallback, useEffect, useLayoutEffect, useMemo, useState, type RefObject } from "react";
import type { Paragraph } from "./paragraphs";

export const PARAGRAPH_INDEX_ATTRIBUTE = "data-paragraph-index";

/** Lines drawn beyond each edge of the visible area: half a screen of short lines. */
const OVERSCAN_LINES = 20;

/** Space above and below the lines inside the scroll area, as the column's padding would give. */
const PADDING_TOP_PX = 24;
const PADDING_BOTTOM_PX = 48;

/** How the text column lays out a line: its line height and how many characters fit in a row. */
interface LineMetrics {
  lineHeight: number;
  charsPerRow: number;
}

const FALLBACK_METRICS: LineMetrics = { lineHeight: 22.4, charsPerRow: Number.POSITIVE_INFINITY };

/**
 * Measures the column once it is on the page and again when its width
 * changes: the font is monospaced, so a line's wrapped height is known from
 * its length before it is drawn, and the scroll height is right from the
 * start. Where nothing is laid out (tests), a line counts as one row.
 */
function useLineMetrics(column: RefObject<HTMLElement | null>): LineMetrics {
  const [metrics, setMetrics] = useState(FALLBACK_METRICS);
  useLayoutEffect(() => {
    const element = column.current;
    if (!element) return;
    const measure = () => {
      const probe = document.createElement("span");
      probe.textContent = "0".repeat(64);
      element.append(probe);
      const charWidth = probe.getBoundingClientRect().width / 64;
      probe.remove();
      const style = getComputedStyle(element);
      const lineHeight = Number.parseFloat(style.lineHeight);
      const width = element.clientWidth - Number.parseFloat(style.paddingLeft) - Number.parseFloat(style.paddingRight);
      if (!(charWidth > 0) || !(lineHeight > 0) || !(width > 0)) return;
      const next = { lineHeight, charsPerRow: Math.max(1, Math.floor(width / charWidth)) };
      setMetrics((current) => (current.lineHeight === next.lineHeight && current.charsPerRow === next.charsPerRow ? current : next));
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [column]);
  return metrics;
}

export interface LineWindow {
  /** The lines to draw, in text order, each with its offset from the top of the list. */
  lines: VirtualItem[];
  /** The height of the whole list, lines not drawn included. */
  totalHeight: number;
  /** Ref callback for each drawn line element: its real height replaces the estimate. */
  measure: (element: HTMLElement | null) => void;
  /** Brings a line to the middle of the scroll area, drawing it on the way. */
  scrollToLine: (index: number) => void;
}

/**
 * The window of lines near the visible area of a scroll container: only
 * these are drawn, so opening and scrolling cost what the visible lines cost,
 * not the document. `pinned` lines are drawn wherever they are (the line a
 * text selection started in, so the selection survives scrolling). Wraps
 * the windowing library for the document body; nothing else uses it.
 */
export function useLineWindow(
  scroller: RefObject<HTMLElement | null>,
  column: RefObject<HTMLElement | null>,
  paragraphs: readonly Paragraph[],
  pinned: readonly number[],
): LineWindow {
  const { lineHeight, charsPerRow } = useLineMetrics(column);
  // Rounded as the measurement of a drawn line is: an estimate that a
  // measurement confirms moves no other line.
  const estimateSize = useCallback(
    (index: number) => Math.round(Math.max(1, Math.ceil((paragraphs[index]?.text.length ?? 0) / charsPerRow)) * lineHeight),
    [paragraphs, lineHeight, charsPerRow],
  );
  const rangeExtractor = useCallback(
    (range: Range) => {
      const drawn = defaultRangeExtractor(range);
      const extra = pinned.filter((index) => index < range.count && !drawn.includes(index));
      return extra.length === 0 ? drawn : [...drawn, ...extra].sort((a, b) => a - b);
    },
    [pinned],
  );
  // The virtualizer is a mutable object; what the body draws from it is
  // memoised below from its items, which are new whenever the window moves.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: paragraphs.length,
    getScrollElement: () => scroller.current,
    estimateSize,
    overscan: OVERSCAN_LINES,
    paddingStart: PADDING_TOP_PX,
    paddingEnd: PADDING_BOTTOM_PX,
    indexAttribute: PARAGRAPH_INDEX_ATTRIBUTE,
    rangeExtractor,
  });

  // New metrics (another width) make every estimate and measurement stale.
  useEffect(() => virtualizer.measure(), [virtualizer, estimateSize]);

  const scrollToLine = useCallback(
    (index: number) => virtualizer.scrollToIndex(index, { align: "center", behavior: "smooth" }),
    [virtualizer],
  );
  const lines = virtualizer.getVirtualItems();
  const totalHeight = virtualizer.getTotalSize();
  return useMemo(
    () => ({ lines, totalHeight, measure: virtualizer.measureElement, scrollToLine }),
    [lines, totalHeight, virtualizer.measureElement, scrollToLine],
  );
}
