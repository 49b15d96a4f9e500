// The values of the create-rule dialog and the rules they follow: which type
// choices each kind offers, when a rule can be saved, and the request a
// saved form makes.
import type { RuleFields, RuleKind, RuleType } from "../api/rules";
import type { PiiType } from "../domain/piiTypes";

/** The PII types the dialog offers: the canonical order with ADDRESS moved up after PHONE. */
export const RULE_PII_TYPES: readonly PiiType[] = [
  "PERSON", "EMAIL", "PHONE", "ADDRESS", "IBAN", "BANK_ACCOUNT", "CREDIT_CARD", "TAX_ID", "SSN", "ID_CARD",
  "IP_ADDRESS", "DATE", "ORGANIZATION", "LOCATION", "URL", "CASE_NUMBER", "LICENSE_PLATE", "VAT_ID",
  "COMPANY_REG", "VIN", "MONETARY_VALUE", "OTHER",
];

/** A never-flag rule for findings of any type. */
export const ANY_TYPE = "__any__";
/** An always-flag rule that flags as a type name of the user's own. */
export const CUSTOM_TYPE = "__custom__";

export type TypeChoice = PiiType | typeof ANY_TYPE | typeof CUSTOM_TYPE;

export const TERM_MAX_LENGTH = 200;
export const PATTERN_MAX_LENGTH = 500;
export const LABEL_MAX_LENGTH = 24;

export interface RuleForm {
  term: string;
  kind: RuleKind;
  ruleType: RuleType;
  typeChoice: TypeChoice;
  label: string;
  caseSensitive: boolean;
  wholeWord: boolean;
}

export const EMPTY_RULE_FORM: RuleForm = {
  term: "",
  kind: "never_flag",
  ruleType: "term",
  typeChoice: ANY_TYPE,
  label: "",
  caseSensitive: false,
  wholeWord: true,
};

/** The type choices of a kind, in the order the dialog lists them. */
export function typeChoices(kind: RuleKind): TypeChoice[] {
  return kind === "never_flag" ? [ANY_TYPE, ...RULE_PII_TYPES] : [...RULE_PII_TYPES, CUSTOM_TYPE];
}

/**
 * The form with another kind. "Any type" does not exist for always-flag
 * rules (it becomes OTHER), nor a custom type name for never-flag rules
 * (it becomes "any type"); every other choice stays.
 */
export function withKind(form: RuleForm, kind: RuleKind): RuleForm {
  let typeChoice = form.typeChoice;
  if (kind === "always_flag" && typeChoice === ANY_TYPE) typeChoice = "OTHER";
  if (kind === "never_flag" && typeChoice === CUSTOM_TYPE) typeChoice = ANY_TYPE;
  return { ...form, kind, typeChoice };
}

/** Whether the form names its type with a custom type name. */
export function usesCustomLabel(form: RuleForm): boolean {
  return form.kind === "always_flag" && form.typeChoice === CUSTOM_TYPE;
}

/** Counts characters as the user sees them, so "ä" or an emoji is one. */
function characterCount(text: string): number {
  return [...text].length;
}

export function canSaveRule(form: RuleForm): boolean {
  const minimum = form.ruleType === "term" ? 2 : 1;
  if (characterCount(form.term.trim()) < minimum) return false;
  if (form.kind === "always_flag" && form.typeChoice === ANY_TYPE) return false;
  if (usesCustomLabel(form) && characterCount(form.label.trim()) < 2) return false;
  return true;
}

export function newRuleRequest(form: RuleForm): RuleFields {
  const typed = form.typeChoice !== ANY_TYPE && form.typeChoice !== CUSTOM_TYPE;
  return {
    term: form.term.trim(),
    kind: form.kind,
    pii_type: typed ? (form.typeChoice as PiiType) : null,
    case_sensitive: form.caseSensitive,
    whole_word: form.wholeWord,
    rule_type: form.ruleType,
    label: usesCustomLabel(form) ? form.label.trim() : null,
  };
}
