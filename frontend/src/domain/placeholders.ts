import type { EntityLabelOverride } from "../api";
import type { PiiType } from "./piiTypes";

/** The prefix of each type's placeholders, as in "[ORG_1]". */
export const PLACEHOLDER_TAGS: Readonly<Record<PiiType, string>> = {
  PERSON: "PERSON",
  EMAIL: "EMAIL",
  PHONE: "PHONE",
  IBAN: "IBAN",
  BANK_ACCOUNT: "BANK_ACCOUNT",
  CREDIT_CARD: "CREDIT_CARD",
  TAX_ID: "TAX_ID",
  SSN: "SSN",
  ID_CARD: "ID",
  IP_ADDRESS: "IP",
  DATE: "DATE",
  ADDRESS: "ADDRESS",
  ORGANIZATION: "ORG",
  LOCATION: "LOCATION",
  URL: "URL",
  CASE_NUMBER: "CASE",
  LICENSE_PLATE: "PLATE",
  VAT_ID: "VAT",
  COMPANY_REG: "COMPANY_REG",
  VIN: "VIN",
  MONETARY_VALUE: "MONETARY_VALUE",
  OTHER: "OTHER",
};

/** "[" + prefix + "_" + number + "]"; the prefix is used as given. */
export function placeholder(prefix: string, number: number): string {
  return `[${prefix}_${number}]`;
}

/**
 * A value as entity labels are matched: white-space runs (any Unicode white
 * space) become one blank, the ends are trimmed, letters are lower-cased.
 */
export function normalizeSurface(text: string): string {
  return text
    .split(/\s+/u)
    .filter((piece) => piece !== "")
    .join(" ")
    .toLowerCase();
}

export function entityLabelKey(type: string, surface: string): string {
  return `${type}|${normalizeSurface(surface)}`;
}

/** Overrides by key; of two with one key the later one wins. */
export function entityLabelMap(
  overrides: ReadonlyArray<Pick<EntityLabelOverride, "pii_type" | "surface" | "label">>,
): Map<string, string> {
  const map = new Map<string, string>();
  for (const override of overrides) map.set(entityLabelKey(override.pii_type, override.surface), override.label);
  return map;
}
