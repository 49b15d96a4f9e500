import { useEffect, type RefObject } from "react";
import { useTourStore } from "../tourStore";
import { moveFocusInTrap } from "./focusTrap";
import { runTourPrimaryAction } from "./tourPrimaryAction";

/**
 * The tour's keys, on the document in the bubbling phase, so that a control
 * that handles a key itself and stops it (the comparison slider's arrows,
 * the lightbox's Escape) keeps it.
 */
export function useTourKeys(card: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const tour = useTourStore.getState();
      switch (event.key) {
        case "Escape":
          event.preventDefault();
          tour.finish();
          break;
        case "Tab":
          if (moveFocusInTrap(card.current, event.shiftKey)) event.preventDefault();
          break;
        case "ArrowRight":
          event.preventDefault();
          runTourPrimaryAction();
          break;
        case "ArrowLeft":
          event.preventDefault();
          if (!tour.busy) tour.back();
          break;
      }
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [card]);
}
