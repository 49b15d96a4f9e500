/** The anonymized text with its copy and export actions, filling the result mode's left column; built with the result view. */
export function AnonymizedResultView() {
  return null;
}
