/** One sweep of the divider: once around the middle, ±28, in 2.4 s. */
export const SWEEP_DURATION_MS = 2400;
export const SWEEP_AMPLITUDE = 28;
export const DIVIDER_START = 50;

/** Where the sweep puts the divider after `elapsedMs`; none once it is over (the divider then rests at 50). */
export function sweepPosition(elapsedMs: number): number | null {
  const fraction = elapsedMs / SWEEP_DURATION_MS;
  if (fraction >= 1) return null;
  return DIVIDER_START + SWEEP_AMPLITUDE * Math.sin(2 * Math.PI * fraction);
}

/** The user's system preference; false where the page cannot evaluate media queries. */
export function prefersReducedMotion(): boolean {
  try {
    return window.matchMedia?.("(prefers-reduced-motion: reduce)")?.matches === true;
  } catch {
    return false;
  }
}

/**
 * Plays one sweep on the display's frames, unless reduced motion is
 * preferred: `show` gets each position, and 50 at the end. The sweep ends for
 * good once `stopped` says the user moved the divider. Answers a function
 * that cancels the pending frame.
 */
export function playDividerSweep(show: (position: number) => void, stopped: () => boolean): () => void {
  if (prefersReducedMotion()) return () => {};
  const start = performance.now();
  let frame = 0;
  const step = () => {
    if (stopped()) return;
    const position = sweepPosition(performance.now() - start);
    show(position ?? DIVIDER_START);
    if (position !== null) frame = requestAnimationFrame(step);
  };
  frame = requestAnimationFrame(step);
  return () => cancelAnimationFrame(frame);
}
