import { useTourStore } from "./tourStore";

/** The guided tour's layer above the application; nothing while the tour is not running. */
export default function TourOverlay() {
  const running = useTourStore((state) => state.running);
  if (!running) return null;
  return <div data-testid="tour-overlay" />;
}
