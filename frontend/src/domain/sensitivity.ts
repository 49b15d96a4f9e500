// The confidence threshold as the user sets it: a slider from 0 to 1 in
// steps of 0.05, named by how much of a document it lets through.

/** The translation key of a threshold's name: "Strict" from 0.7, "Balanced" from 0.4, else "Aggressive". */
export function sensitivityKey(threshold: number) {
  if (threshold >= 0.7) return "review.sensitivityStrict" as const;
  if (threshold >= 0.4) return "review.sensitivityBalanced" as const;
  return "review.sensitivityAggressive" as const;
}

/** The translated name of a threshold. */
export function sensitivityLabel(threshold: number, translate: (key: ReturnType<typeof sensitivityKey>) => string): string {
  return translate(sensitivityKey(threshold));
}

/**
 * A slider position held to two decimals: the slider adds steps of 0.05 in
 * binary and lands on values such as 0.35000000000000003.
 */
export function roundedThreshold(value: number): number {
  return Math.round(value * 100) / 100;
}

/** The threshold as the settings record stores it: "0.35", "0", "1". */
export function thresholdText(value: number): string {
  return String(roundedThreshold(value));
}
