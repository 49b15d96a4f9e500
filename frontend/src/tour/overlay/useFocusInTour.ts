import { useEffect, type RefObject } from "react";

/** The tour's own layers: the overlay with its card, and the illustration's lightbox. */
const TOUR_LAYERS = ".tour-overlay, [data-tour-trap]";

/**
 * Keeps the keyboard focus in the tour: whatever moves it to an element of
 * the page behind the layer (a view focusing its own field), the card takes
 * it back, so typed keys never land in a field the user cannot see.
 */
export function useFocusInTour(card: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const onFocusIn = (event: FocusEvent) => {
      if (event.target instanceof Element && event.target.closest(TOUR_LAYERS)) return;
      card.current?.focus({ preventScroll: true });
    };
    document.addEventListener("focusin", onFocusIn);
    return () => document.removeEventListener("focusin", onFocusIn);
  }, [card]);
}
