import { ALL_PII_TYPES } from "../../domain/piiTypes";
import { PII_TYPE_COLORS, type HighlightColors } from "../../domain/piiTypeColors";
import { HIGHLIGHT_CLASS } from "../../stores/highlightMarks";

const STYLE_ID = "tavrin-highlight-colors";

function declarations(colors: HighlightColors): string {
  return `background-color: ${colors.bg}; color: ${colors.text}; border-bottom-color: ${colors.border};`;
}

/**
 * The colour rules of the marks, made from the one colour table: OTHER's
 * colours for every mark (so a type outside the table takes them), then one
 * rule per type keyed by `data-pii-type`, light first, then the dark theme's.
 */
export function highlightColorRules(): string {
  const mark = `.${HIGHLIGHT_CLASS}`;
  const rules = [`${mark} { ${declarations(PII_TYPE_COLORS.OTHER.light)} }`];
  for (const type of ALL_PII_TYPES) rules.push(`${mark}[data-pii-type="${type}"] { ${declarations(PII_TYPE_COLORS[type].light)} }`);
  rules.push(`.dark ${mark} { ${declarations(PII_TYPE_COLORS.OTHER.dark)} }`);
  for (const type of ALL_PII_TYPES) rules.push(`.dark ${mark}[data-pii-type="${type}"] { ${declarations(PII_TYPE_COLORS[type].dark)} }`);
  return rules.join("\n");
}

/** Puts the colour rules into the page once. */
export function installHighlightColors(doc: Document = document): void {
  if (doc.getElementById(STYLE_ID)) return;
  const style = doc.createElement("style");
  style.id = STYLE_ID;
  style.textContent = highlightColorRules();
  doc.head.append(style);
}
