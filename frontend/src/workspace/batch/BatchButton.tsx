/** Several files or a folder at once; built with batch processing. */
export function BatchButton() {
  return null;
}
