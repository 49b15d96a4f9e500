import { useEffect, useRef, type RefObject } from "react";

/**
 * Focuses the returned ref's element once it is shown and `ready`, but only
 * while the focus has dropped back to the page, as it does when the control
 * that finished a step leaves the screen. Focus the user or a dialog placed
 * elsewhere stays where it is.
 */
export function useTakeDroppedFocus<T extends HTMLElement>(ready = true): RefObject<T | null> {
  const ref = useRef<T>(null);
  useEffect(() => {
    const element = ref.current;
    if (!ready || !element) return;
    const active = element.ownerDocument.activeElement;
    if (active === null || active === element.ownerDocument.body) element.focus();
  }, [ready]);
  return ref;
}
