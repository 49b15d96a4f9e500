/** The progress and summary of a batch above the main area; built with batch processing. */
export function BatchPanel() {
  return null;
}
