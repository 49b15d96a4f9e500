const CANDIDATES = 'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

/** The container's descendants that Tab may reach, in document order. */
export function focusableElements(container: Element): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(CANDIDATES)].filter(
    (element) =>
      !element.hidden &&
      !element.hasAttribute("disabled") &&
      element.getAttribute("aria-hidden") !== "true" &&
      element.style.display !== "none" &&
      element.style.visibility !== "hidden",
  );
}
