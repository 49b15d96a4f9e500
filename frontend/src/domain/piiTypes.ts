/**
 * The personal-data types the backend detects, in canonical order. Every list
 * of types the frontend shows or sends follows this order.
 */
export const ALL_PII_TYPES = [
  "PERSON",
  "EMAIL",
  "PHONE",
  "IBAN",
  "BANK_ACCOUNT",
  "CREDIT_CARD",
  "TAX_ID",
  "SSN",
  "ID_CARD",
  "IP_ADDRESS",
  "DATE",
  "ADDRESS",
  "ORGANIZATION",
  "LOCATION",
  "URL",
  "CASE_NUMBER",
  "LICENSE_PLATE",
  "VAT_ID",
  "COMPANY_REG",
  "VIN",
  "MONETARY_VALUE",
  "OTHER",
] as const;

export type PiiType = (typeof ALL_PII_TYPES)[number];

