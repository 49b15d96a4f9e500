import { startTransition, useEffect, useState } from "react";

/**
 * How many of `steps` parts of a view to draw: none at first, then one more
 * after each paint. A view can put its text on the screen first and the
 * parts around it in tasks of their own right after, so a large document
 * shows without waiting for the whole window, and no single task holds up
 * the page for all of it. Each step is drawn as a transition, which React
 * renders in slices that give the page back between them.
 */
export function usePaintedSteps(steps: number): number {
  const [done, setDone] = useState(0);
  useEffect(() => {
    if (done >= steps) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    // A frame callback runs just before the paint; a timer set from it, after.
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => startTransition(() => setDone((count) => count + 1)), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [done, steps]);
  return done;
}
