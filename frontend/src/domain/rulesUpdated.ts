/**
 * A plain window event without payload, sent after every change of the rule
 * list and after a profile or preset was applied; listeners reload their
 * rule and profile lists.
 */
export const RULES_UPDATED_EVENT = "tavrin:rules-updated";
