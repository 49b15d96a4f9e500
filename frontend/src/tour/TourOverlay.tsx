import { useEffect, useRef } from "react";
import { createPortal } from "react-dom";
import { TourCard } from "./overlay/TourCard";
import {
  cardWidth,
  dimmerRects,
  FIRST_CARD_HEIGHT,
  placeTourCard,
  spotlightAround,
  type Rect,
} from "./overlay/tourLayout";
import { useElementHeight } from "./overlay/useElementHeight";
import { useFocusInTour } from "./overlay/useFocusInTour";
import { useRefuseDrops } from "./overlay/useRefuseDrops";
import { useTourAnchor } from "./overlay/useTourAnchor";
import { useTourKeys } from "./overlay/useTourKeys";
import { useViewportSize } from "./overlay/useViewportSize";
import { useTourStore } from "./tourStore";
import { TOUR_STEPS } from "./tourSteps";
import "./overlay/tour.css";

const rectStyle = ({ top, left, width, height }: Rect) => ({ top, left, width, height });

/**
 * Gives the focus back, when the tour ends or the overlay goes away, to the
 * element that had it when the tour started, if that is still in the page.
 */
function useFocusReturn(running: boolean): void {
  const returnFocus = useRef<Element | null>(null);
  useEffect(() => {
    // The tour may have started before this piece was loaded.
    if (useTourStore.getState().running) returnFocus.current = document.activeElement;
    // Taken as the store changes, before the tour's first step redraws the page.
    return useTourStore.subscribe((state, previous) => {
      if (state.running && !previous.running) returnFocus.current = document.activeElement;
    });
  }, []);
  useEffect(() => {
    if (!running) return;
    return () => {
      const element = returnFocus.current;
      returnFocus.current = null;
      if (element instanceof HTMLElement && element.isConnected) element.focus();
    };
  }, [running]);
}

/** The layer of a running tour: dimmers, spotlight and the current step's card. */
function TourLayer({ index }: { index: number }) {
  const step = TOUR_STEPS[index]!;
  const card = useRef<HTMLDivElement>(null);
  const anchor = useTourAnchor(step.anchor);
  const viewport = useViewportSize();
  const cardHeight = useElementHeight(card, FIRST_CARD_HEIGHT);
  useTourKeys(card);
  useFocusInTour(card);
  useRefuseDrops();

  useEffect(() => {
    card.current?.focus({ preventScroll: true });
  }, [index]);

  const spotlight = spotlightAround(anchor);
  const width = cardWidth(step.wide === true, viewport.width);
  const { top, left } = placeTourCard(spotlight, { width, height: cardHeight }, viewport, step.placement);

  return createPortal(
    <div className="tour-overlay" data-testid="tour-overlay" data-tour-step={step.id}>
      {dimmerRects(spotlight, viewport).map((rect, i) => (
        <div key={i} className="tour-dimmer" style={rectStyle(rect)} />
      ))}
      {spotlight && <div className="tour-spotlight" style={rectStyle(spotlight)} />}
      <TourCard ref={card} step={step} index={index} position={{ top, left, width }} />
    </div>,
    document.body,
  );
}

/** The guided tour's layer above the application; nothing while the tour is not running. */
export default function TourOverlay() {
  const running = useTourStore((state) => state.running);
  const index = useTourStore((state) => state.index);
  useFocusReturn(running);
  if (!running || !TOUR_STEPS[index]) return null;
  return <TourLayer index={index} />;
}
