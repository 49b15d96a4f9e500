import { useCallback, useEffect, useMemo, useRef, useSyncExternalStore, type RefObject } from "react";

/** Paragraphs within three container heights above and below the visible area get marks. */
export const PARAGRAPH_ROOT_MARGIN = "300% 0px";

export const PARAGRAPH_INDEX_ATTRIBUTE = "data-paragraph-index";

type Listener = () => void;

/**
 * The set of paragraph indices near the visible area. A paragraph listens for
 * its own index only, so a scroll redraws the paragraphs that entered or left
 * the set and nothing else.
 */
export class VisibleParagraphs {
  private visible: ReadonlySet<number> = new Set();
  private readonly byIndex = new Map<number, Set<Listener>>();
  private readonly anyChange = new Set<Listener>();

  has(index: number): boolean {
    return this.visible.has(index);
  }

  /** The current set; a new object after every change. */
  snapshot(): ReadonlySet<number> {
    return this.visible;
  }

  subscribe(index: number, listener: Listener): () => void {
    let listeners = this.byIndex.get(index);
    if (!listeners) {
      listeners = new Set();
      this.byIndex.set(index, listeners);
    }
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
      if (listeners.size === 0) this.byIndex.delete(index);
    };
  }

  /** Called after every change of the set. */
  subscribeAll(listener: Listener): () => void {
    this.anyChange.add(listener);
    return () => this.anyChange.delete(listener);
  }

  /** Applies what the observer saw; the set is replaced only when an index entered or left it. */
  update(entries: Iterable<{ index: number; near: boolean }>): void {
    let next: Set<number> | null = null;
    const changed: number[] = [];
    for (const { index, near } of entries) {
      const current = next ?? this.visible;
      if (near === current.has(index)) continue;
      next ??= new Set(this.visible);
      if (near) next.add(index);
      else next.delete(index);
      changed.push(index);
    }
    if (!next) return;
    this.visible = next;
    for (const index of changed) this.byIndex.get(index)?.forEach((listener) => listener());
    this.anyChange.forEach((listener) => listener());
  }

  /** Forgets indices at or beyond the paragraph count. */
  keepBelow(count: number): void {
    this.update([...this.visible].filter((index) => index >= count).map((index) => ({ index, near: false })));
  }
}

/** Whether one paragraph is near the visible area, redrawn only when that changes. */
export function useIsParagraphVisible(tracker: VisibleParagraphs, index: number): boolean {
  const subscribe = useCallback((listener: Listener) => tracker.subscribe(index, listener), [tracker, index]);
  return useSyncExternalStore(subscribe, () => tracker.has(index));
}

/**
 * Intersection observers over the paragraph elements of a scroll container,
 * made anew when the paragraph count changes. The lines are watched only
 * while the element that holds them (a block of lines) is near the view too:
 * the browser works out the intersection of every watched element on each
 * frame that changes the layout, which for 20,000 lines costs several
 * milliseconds a frame. `observe` adds a paragraph element drawn later; it
 * does nothing while no observer exists.
 */
export function useParagraphVisibility(
  container: RefObject<HTMLElement | null>,
  paragraphCount: number,
): { tracker: VisibleParagraphs; observe: (element: Element) => void } {
  const tracker = useMemo(() => new VisibleParagraphs(), []);
  const observe = useRef<(element: Element) => void>(() => {});

  useEffect(() => {
    const root = container.current;
    if (!root || paragraphCount === 0 || typeof IntersectionObserver === "undefined") return;
    tracker.keepBelow(paragraphCount);
    const options = { root, rootMargin: PARAGRAPH_ROOT_MARGIN, threshold: 0 };
    const indexOf = (element: Element) => Number.parseInt(element.getAttribute(PARAGRAPH_INDEX_ATTRIBUTE) ?? "", 10);
    const lines = new IntersectionObserver((entries) => {
      const seen: Array<{ index: number; near: boolean }> = [];
      for (const entry of entries) {
        const index = indexOf(entry.target);
        if (Number.isNaN(index)) continue;
        seen.push({ index, near: entry.isIntersecting });
      }
      tracker.update(seen);
    }, options);
    const nearBlocks = new Set<Element>();
    const blocks = new IntersectionObserver((entries) => {
      const left: Array<{ index: number; near: boolean }> = [];
      for (const { target, isIntersecting } of entries) {
        if (isIntersecting === nearBlocks.has(target)) continue;
        const held = target.querySelectorAll(`[${PARAGRAPH_INDEX_ATTRIBUTE}]`);
        if (isIntersecting) {
          nearBlocks.add(target);
          held.forEach((element) => lines.observe(element));
          continue;
        }
        // A block out of reach holds no line within reach.
        nearBlocks.delete(target);
        for (const element of held) {
          lines.unobserve(element);
          const index = indexOf(element);
          if (!Number.isNaN(index)) left.push({ index, near: false });
        }
      }
      tracker.update(left);
    }, options);
    const holders = new Set<Element>();
    root.querySelectorAll(`[${PARAGRAPH_INDEX_ATTRIBUTE}]`).forEach((element) => {
      if (element.parentElement) holders.add(element.parentElement);
    });
    holders.forEach((holder) => blocks.observe(holder));
    observe.current = (element) => {
      if (element.parentElement && nearBlocks.has(element.parentElement)) lines.observe(element);
    };
    return () => {
      lines.disconnect();
      blocks.disconnect();
      observe.current = () => {};
    };
  }, [container, paragraphCount, tracker]);

  const observeLater = useCallback((element: Element) => observe.current(element), []);
  return { tracker, observe: observeLater };
}
