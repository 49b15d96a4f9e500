import { defaultRangeExtractor, useVirtualizer, type Range, type Rect, type Virtualizer, type VirtualItem } from "@tanstack/react-virtual";
import { startTransition, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { afterNextPaint } from "../../ui/afterNextPaint";
import type { Paragraphs } from "./paragraphs";

export const PARAGRAPH_INDEX_ATTRIBUTE = "data-paragraph-index";

/** Lines drawn beyond each edge of the visible area: half a screen of short lines. */
const OVERSCAN_LINES = 20;

/** Space above and below the lines inside the scroll area, as the column's padding would give. */
const PADDING_TOP_PX = 24;
const PADDING_BOTTOM_PX = 48;

/**
 * How the text column lays out a line (its line height and how many
 * characters fit in a row), and the scroll area's size and position when
 * they were measured.
 */
interface LineMetrics {
  lineHeight: number;
  charsPerRow: number;
  viewport: Rect;
  scrollTop: number;
}

const FALLBACK_METRICS = { lineHeight: 22.4, charsPerRow: Number.POSITIVE_INFINITY };

/** The scroll area's visible size, as the windowing library reads it. */
function viewportOf(element: HTMLElement | null): Rect {
  return { width: element?.clientWidth ?? 0, height: element?.clientHeight ?? 0 };
}

/**
 * Follows the scroll area's size through a resize observer only. The
 * library's own observer also reads the size at once when it takes the
 * scroll area, which would lay out the page in the task that first draws
 * the lines, and draw them a second time; the size measured with the
 * column's metrics is given to it as its initial size instead.
 */
function observeScrollAreaSize(instance: Virtualizer<HTMLElement, Element>, report: (rect: Rect) => void): (() => void) | undefined {
  const element = instance.scrollElement;
  if (!element) return undefined;
  if (typeof ResizeObserver === "undefined") {
    report(viewportOf(element));
    return undefined;
  }
  const observer = new ResizeObserver(() => report(viewportOf(element)));
  observer.observe(element);
  return () => observer.disconnect();
}

/**
 * Measures the column once it is on the page and again when its width
 * changes: the font is monospaced, so a line's wrapped height is known from
 * its length before it is drawn, and the scroll height is right from the
 * start. Null until the first measurement, which comes with the first
 * layout; where nothing is laid out (tests), a line counts as one row. The
 * lines drawn from a measurement are drawn as a transition, in slices of
 * their own after the task that laid out the page around them.
 */
function useLineMetrics(scroller: RefObject<HTMLElement | null>, column: RefObject<HTMLElement | null>): LineMetrics | null {
  const [metrics, setMetrics] = useState<LineMetrics | null>(null);
  useLayoutEffect(() => {
    const element = column.current;
    if (!element) return;
    const measure = () => {
      // Read before the probe goes in: the page is laid out at this point.
      // The probe is placed out of the flow, so laying it out moves no line.
      const viewport = viewportOf(scroller.current);
      const scrollTop = scroller.current?.scrollTop ?? 0;
      const style = getComputedStyle(element);
      const lineHeight = Number.parseFloat(style.lineHeight);
      const width = element.clientWidth - Number.parseFloat(style.paddingLeft) - Number.parseFloat(style.paddingRight);
      const probe = document.createElement("span");
      probe.style.cssText = "position: absolute; visibility: hidden; white-space: pre";
      probe.textContent = "0".repeat(64);
      element.append(probe);
      const charWidth = probe.getBoundingClientRect().width / 64;
      probe.remove();
      if (!(charWidth > 0) || !(lineHeight > 0) || !(width > 0)) {
        startTransition(() => setMetrics((current) => current ?? { ...FALLBACK_METRICS, viewport, scrollTop }));
        return;
      }
      const next = { lineHeight, charsPerRow: Math.max(1, Math.floor(width / charWidth)), viewport, scrollTop };
      startTransition(() =>
        setMetrics((current) => (current?.lineHeight === next.lineHeight && current.charsPerRow === next.charsPerRow ? current : next)),
      );
    };
    // The observer's first report comes with the page's first layout, in
    // the frame: measuring here would lay the page out in the task that
    // draws it, and make that task as long as both.
    if (typeof ResizeObserver === "undefined") {
      measure();
      return;
    }
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [scroller, column]);
  return metrics;
}

const NO_LINES: VirtualItem[] = [];

/**
 * The lines drawn before the column is measured: as many as the window is
 * high in lines of the usual height, from the top, so the text is on the
 * first frame. Only their order counts: they follow one another in the flow
 * below the top padding, where the placed lines take over from them.
 */
function firstScreen(paragraphs: Paragraphs): VirtualItem[] {
  const { lineHeight } = FALLBACK_METRICS;
  const lines: VirtualItem[] = [];
  const count = Math.ceil(window.innerHeight / lineHeight);
  for (let index = 0; index < count && paragraphs.at(index); index += 1) {
    const start = PADDING_TOP_PX + index * lineHeight;
    lines.push({ key: index, index, start, end: start + lineHeight, size: lineHeight, lane: 0 });
  }
  return lines;
}

/** Characters one column wide in a monospaced font, none of them breaking a line early. */
const ONE_ROW_CHARACTERS = /^[\x20-\x7e]*$/;

export interface LineWindow {
  /** The lines to draw, in text order, each with its offset from the top of the list. */
  lines: VirtualItem[];
  /** The height of the whole list, lines not drawn included; null before the lines are placed. */
  totalHeight: number | null;
  /**
   * The ref callback that measures a drawn line's element, its real height
   * replacing the estimate; none for a line that certainly takes one row.
   */
  measureLine: (index: number) => ((element: HTMLElement | null) => void) | undefined;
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
  paragraphs: Paragraphs,
  pinned: readonly number[],
): LineWindow {
  const metrics = useLineMetrics(scroller, column);
  // No line is placed before the column is measured: every line's place is
  // worked out once, from the real metrics, not first from a guess. Until
  // then the first screen's lines are drawn at the top, in the page's flow.
  const placed = metrics !== null;
  const { lineHeight, charsPerRow } = metrics ?? FALLBACK_METRICS;
  const firstLines = useMemo(() => (placed ? NO_LINES : firstScreen(paragraphs)), [placed, paragraphs]);
  // Rounded as the measurement of a drawn line is: an estimate that a
  // measurement confirms moves no other line.
  const estimateSize = useCallback(
    (index: number) => Math.round(Math.max(1, Math.ceil(paragraphs.lengthOf(index) / charsPerRow)) * lineHeight),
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
    // Not before the lines are placed: the count finds every line of the
    // text, and each line's place is worked out from the metrics.
    enabled: placed,
    count: placed ? paragraphs.length : 0,
    getScrollElement: () => scroller.current,
    initialRect: metrics?.viewport,
    initialOffset: metrics?.scrollTop,
    observeElementRect: observeScrollAreaSize,
    estimateSize,
    overscan: OVERSCAN_LINES,
    paddingStart: PADDING_TOP_PX,
    paddingEnd: PADDING_BOTTOM_PX,
    indexAttribute: PARAGRAPH_INDEX_ATTRIBUTE,
    rangeExtractor,
  });

  // The rest of the text's lines are found in a task of their own once the
  // first screen is painted, rather than in the one that places the lines.
  useEffect(() => afterNextPaint(() => paragraphs.length), [paragraphs]);

  // New metrics (another width) or another text make every estimate and
  // measurement stale; the first metrics find none to drop.
  const lastEstimate = useRef<typeof estimateSize | null>(null);
  useEffect(() => {
    if (!metrics) return;
    if (lastEstimate.current !== null && lastEstimate.current !== estimateSize) virtualizer.measure();
    lastEstimate.current = estimateSize;
  }, [virtualizer, estimateSize, metrics]);

  // A new function once the lines are placed: a scroll asked for before
  // (a search's first match, as the body opens) is asked for again.
  const scrollToLine = useCallback(
    (index: number) => {
      if (placed) virtualizer.scrollToIndex(index, { align: "center", behavior: "smooth" });
    },
    [virtualizer, placed],
  );
  const lines = placed ? virtualizer.getVirtualItems() : firstLines;
  const totalHeight = placed ? virtualizer.getTotalSize() : null;
  // A line of printable ASCII that fits the row is one row high, as
  // estimated: measuring it (observing its size, reading its height) would
  // cost each line scrolled into view and change nothing. Tabs, other
  // scripts and wider glyphs may wrap sooner than the count says.
  const measureLine = useCallback(
    (index: number) => {
      if (!placed) return undefined;
      const text = paragraphs.at(index)?.text ?? "";
      return text.length <= charsPerRow && ONE_ROW_CHARACTERS.test(text) ? undefined : virtualizer.measureElement;
    },
    [placed, paragraphs, charsPerRow, virtualizer.measureElement],
  );
  return useMemo(() => ({ lines, totalHeight, measureLine, scrollToLine }), [lines, totalHeight, measureLine, scrollToLine]);
}
