/** The placeholder mapping in the result mode's right column (`tavrin-viewer__side`); built with the mapping panel. */
export function MappingPanel() {
  return null;
}
