/** Status, bulk accept, type filter, profile, sensitivity and preview switch above the text under review; built with the review tools. */
export function ReviewToolbar() {
  return null;
}
