import { useEffect, useState } from "react";

/**
 * How many more cards a list draws each time its end comes near. Every list
 * of the panel (a group per type, the possible PII) draws a step whenever
 * its end comes near, and the cards drawn at once are laid out and painted
 * in one task: small steps keep that task short, and a few of them fill the
 * screen.
 */
export const REVEAL_STEP = 5;

/**
 * How many of a long list's entries are drawn: a step whenever the marker
 * after the last drawn entry lies within a screen of view once the last
 * step is drawn. A document with thousands of findings thus keeps the panel
 * small and quick to change. None is drawn with the list itself: the first
 * step comes with the observer's first report, in a frame after the one
 * that lays out the panel, whose cards (out of sight until seen) take a
 * second pass of style and layout the first time they show. Without an
 * intersection observer everything is drawn.
 */
export function useRevealedCount(total: number): { count: number; marker: (element: HTMLElement | null) => void } {
  const [revealed, setRevealed] = useState(0);
  const [marker, setMarker] = useState<HTMLElement | null>(null);
  const observing = typeof IntersectionObserver !== "undefined";

  // Observed anew after each step: an observer reports only when the marker
  // comes near or goes away, and a step may leave it near.
  useEffect(() => {
    if (!marker || !observing) return;
    const watcher = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) setRevealed((count) => count + REVEAL_STEP);
      },
      { root: marker.closest<HTMLElement>("[data-reveal-root]"), rootMargin: "100% 0px" },
    );
    watcher.observe(marker);
    return () => watcher.disconnect();
  }, [marker, observing, revealed]);

  return { count: observing ? Math.min(total, revealed) : total, marker: setMarker };
}
