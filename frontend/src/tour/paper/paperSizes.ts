/** The three states of the demo letter's page that the pictures show. */
export type PaperState = "original" | "anonymized" | "restored";
/** Small for the tour card, large for the lightbox. */
export type PaperSize = "card" | "full";

/** Pixel sizes: an A4 page at 72 dpi for the card, 2.5 times that for the lightbox. */
export const PAPER_PIXELS: Readonly<Record<PaperSize, { width: number; height: number }>> = {
  card: { width: 596, height: 842 },
  full: { width: 1489, height: 2105 },
};
