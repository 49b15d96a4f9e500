import { isBelowThreshold, isHiddenByType } from "../domain/detectionVisibility";

/** The class every highlight mark of a finding carries. */
export const HIGHLIGHT_CLASS = "tavrin-highlight";
export const HIDDEN_BY_THRESHOLD_CLASS = "hidden-by-threshold";
export const HIDDEN_BY_TYPE_CLASS = "hidden-by-type";

function marks(root: ParentNode): NodeListOf<HTMLElement> {
  return root.querySelectorAll<HTMLElement>(`.${HIGHLIGHT_CLASS}`);
}

/**
 * Marks below the threshold get `hidden-by-threshold`, whatever their status:
 * the stylesheet decides how a confirmed mark below it looks. A mark without
 * a readable confidence counts as 0.
 */
export function applyThresholdVisibility(threshold: number, root: ParentNode = document): void {
  for (const mark of marks(root)) {
    const confidence = Number.parseFloat(mark.dataset.piiConfidence ?? "0");
    const below = isBelowThreshold(Number.isNaN(confidence) ? 0 : confidence, threshold);
    mark.classList.toggle(HIDDEN_BY_THRESHOLD_CLASS, below);
  }
}

/** Marks of switched-off types, and labelled marks of switched-off labels, get `hidden-by-type`. */
export function applyTypeVisibility(
  enabledTypes: ReadonlySet<string>,
  disabledLabels: ReadonlySet<string> = new Set(),
  root: ParentNode = document,
): void {
  for (const mark of marks(root)) {
    const hidden = isHiddenByType(mark.dataset.piiType ?? "", mark.dataset.customLabel ?? null, enabledTypes, disabledLabels);
    mark.classList.toggle(HIDDEN_BY_TYPE_CLASS, hidden);
  }
}

/** Runs `work` after the next render; does nothing where nothing renders. */
export function nextAnimationFrame(work: () => void): void {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => work());
}
