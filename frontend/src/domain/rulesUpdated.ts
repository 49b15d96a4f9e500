/**
 * A plain window event without payload, sent after every change of the rule
 * list and after a profile or preset was applied; listeners reload their
 * rule and profile lists.
 */
export const RULES_UPDATED_EVENT = "tavrin:rules-updated";

/** Tells every listener that the rules or their enabled state may have changed. */
export function announceRulesUpdated(): void {
  window.dispatchEvent(new Event(RULES_UPDATED_EVENT));
}
