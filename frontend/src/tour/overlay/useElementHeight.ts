import { useEffect, useState, type RefObject } from "react";
import { CHANGE_THRESHOLD } from "./tourLayout";

/**
 * The element's drawn height as its size observer reports it; `initial`
 * until the first measurement and where size observation is unavailable.
 * A height of 0 and changes under half a pixel are ignored.
 */
export function useElementHeight(element: RefObject<HTMLElement | null>, initial: number): number {
  const [height, setHeight] = useState(initial);
  useEffect(() => {
    const target = element.current;
    if (!target || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver((entries) => {
      const measured = entries[entries.length - 1]?.borderBoxSize?.[0]?.blockSize ?? target.getBoundingClientRect().height;
      if (measured <= 0) return;
      setHeight((held) => (Math.abs(held - measured) < CHANGE_THRESHOLD ? held : measured));
    });
    observer.observe(target);
    return () => observer.disconnect();
  }, [element]);
  return height;
}
