import { useEffect, useState } from "react";

/**
 * False until the browser has painted what the component first drew, then
 * true: a view can put its text on the screen first and its controls in a
 * task of their own right after, so a large document shows without waiting
 * for every part of the window around it.
 */
export function useFirstPaintDone(): boolean {
  const [done, setDone] = useState(false);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    // A frame callback runs just before the paint; a timer set from it, after.
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setDone(true), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, []);
  return done;
}
