/** The detection run's warnings; built with the review tools. */
export function DetectionWarningsBanner() {
  return null;
}
