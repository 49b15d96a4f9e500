import { useEffect, useRef, type RefObject } from "react";
import { afterNextPaint } from "./afterNextPaint";

/**
 * Focuses the returned ref's element once it is shown and `ready`, but only
 * while the focus has dropped back to the page, as it does when the control
 * that finished a step leaves the screen. Focus the user or a dialog placed
 * elsewhere stays where it is. The focus moves once the control is painted:
 * focusing lays out the page, which the paint has just done, whereas in the
 * task that drew the control it would lay out everything drawn with it.
 */
export function useTakeDroppedFocus<T extends HTMLElement>(ready = true): RefObject<T | null> {
  const ref = useRef<T>(null);
  useEffect(() => {
    if (!ready) return;
    return afterNextPaint(() => {
      const element = ref.current;
      if (!element?.isConnected) return;
      const active = element.ownerDocument.activeElement;
      if (active === null || active === element.ownerDocument.body) element.focus();
    });
  }, [ready]);
  return ref;
}
