/** The popup over a text selection that turns it into a finding; built with search and manual marks. */
export function ManualMarkPopup() {
  return null;
}
