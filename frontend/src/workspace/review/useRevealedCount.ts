import { useCallback, useEffect, useRef, useState } from "react";

/**
 * How many more cards a list draws each time its end comes near: about a
 * screen of them. The panel's first drawing is a step of each group's, and
 * laying out and painting those cards is a task of its own.
 */
export const REVEAL_STEP = 15;

/**
 * How many of a long list's entries are drawn: a first step, and another
 * each time the marker after the last drawn entry comes within two screens
 * of view. A document with thousands of findings thus keeps the panel small
 * and quick to change. Without an intersection observer everything is drawn.
 */
export function useRevealedCount(total: number): { count: number; marker: (element: HTMLElement | null) => void } {
  const [revealed, setRevealed] = useState(REVEAL_STEP);
  const observer = useRef<IntersectionObserver | null>(null);
  const observing = typeof IntersectionObserver !== "undefined";

  const marker = useCallback((element: HTMLElement | null) => {
    observer.current?.disconnect();
    observer.current = null;
    if (!element || typeof IntersectionObserver === "undefined") return;
    const root = element.closest<HTMLElement>("[data-reveal-root]");
    const watcher = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) setRevealed((count) => count + REVEAL_STEP);
      },
      { root, rootMargin: "200% 0px" },
    );
    watcher.observe(element);
    observer.current = watcher;
  }, []);

  useEffect(() => () => observer.current?.disconnect(), []);

  return { count: observing ? Math.min(total, revealed) : total, marker };
}
