import { startTransition, useEffect, useState } from "react";
import { afterNextPaint } from "../../ui/afterNextPaint";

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
    return afterNextPaint(() => startTransition(() => setDone((count) => count + 1)));
  }, [done, steps]);
  return done;
}
