/** The findings as cards beside the text, in the viewer's right column (`tavrin-viewer__side`); built with the review tools. */
export function ReviewPanel() {
  return null;
}
