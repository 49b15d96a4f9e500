import { useEffect, useState } from "react";
import { anchorValues, bringTourAnchorsIntoView, measureTourAnchors, type TourAnchor } from "./measureTourAnchors";
import { MEASURE_INTERVAL_MS, rectChanged, type Rect } from "./tourLayout";

// Joins the values so that a list naming the same values in the same order
// counts as the same anchor.
const SEPARATOR = "\u0000";

/**
 * The anchor's rectangle, kept current: measured at once, every 150 ms, on
 * every resize and on every scroll anywhere in the page (any scrolling panel
 * counts). Changes under half a pixel are ignored, so steady measurements
 * draw nothing. Before each measurement the anchor is brought into view, so
 * it is on screen when first spotlit and stays there when the window shrinks
 * or the page around it grows.
 */
export function useTourAnchor(anchor: TourAnchor | undefined): Rect | null {
  const key = anchorValues(anchor).join(SEPARATOR);
  const [rect, setRect] = useState<Rect | null>(null);

  useEffect(() => {
    const values = key === "" ? [] : key.split(SEPARATOR);
    const measure = () => {
      bringTourAnchorsIntoView(values);
      const measured = measureTourAnchors(values);
      setRect((held) => (rectChanged(held, measured) ? measured : held));
    };
    measure();
    if (values.length === 0) return;
    const timer = window.setInterval(measure, MEASURE_INTERVAL_MS);
    window.addEventListener("resize", measure);
    document.addEventListener("scroll", measure, true);
    return () => {
      window.clearInterval(timer);
      window.removeEventListener("resize", measure);
      document.removeEventListener("scroll", measure, true);
    };
  }, [key]);

  return rect;
}
