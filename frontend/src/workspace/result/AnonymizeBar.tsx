/** The anonymize action once detection is complete; built with the anonymize bar and result view. */
export function AnonymizeBar() {
  return null;
}
