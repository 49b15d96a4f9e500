import { ALL_PII_TYPES, type PiiType } from "./piiTypes";

/** Fill, outline and the text drawn on that fill; eight-digit values carry alpha. */
export interface HighlightColors {
  bg: string;
  border: string;
  text: string;
}

export interface PiiTypeColor {
  light: HighlightColors;
  /** Applies while the document root carries the class `dark`. */
  dark: HighlightColors;
}

/**
 * One hue per type, used wherever a type is shown with its colour. Each text
 * reaches 4.5:1 on its fill and each border 3:1 on the page, in its theme.
 */
export const PII_TYPE_COLORS: Readonly<Record<PiiType, PiiTypeColor>> = {
  PERSON: { light: { bg: "#dbeafe", border: "#2563eb", text: "#1e3a8a" }, dark: { bg: "#1e3a8a66", border: "#3b82f6", text: "#bfdbfe" } },
  EMAIL: { light: { bg: "#cffafe", border: "#0891b2", text: "#164e63" }, dark: { bg: "#164e6366", border: "#06b6d4", text: "#a5f3fc" } },
  PHONE: { light: { bg: "#ccfbf1", border: "#0d9488", text: "#134e4a" }, dark: { bg: "#134e4a66", border: "#14b8a6", text: "#99f6e4" } },
  IBAN: { light: { bg: "#fef3c7", border: "#d97706", text: "#78350f" }, dark: { bg: "#78350f66", border: "#f59e0b", text: "#fde68a" } },
  BANK_ACCOUNT: { light: { bg: "#fde68a", border: "#d97706", text: "#451a03" }, dark: { bg: "#92400e80", border: "#fbbf24", text: "#fef3c7" } },
  CREDIT_CARD: { light: { bg: "#fef9c3", border: "#a16207", text: "#713f12" }, dark: { bg: "#713f1266", border: "#eab308", text: "#fef08a" } },
  TAX_ID: { light: { bg: "#ffedd5", border: "#ea580c", text: "#7c2d12" }, dark: { bg: "#7c2d1266", border: "#f97316", text: "#fed7aa" } },
  SSN: { light: { bg: "#fee2e2", border: "#dc2626", text: "#7f1d1d" }, dark: { bg: "#7f1d1d66", border: "#ef4444", text: "#fecaca" } },
  ID_CARD: { light: { bg: "#ffe4e6", border: "#e11d48", text: "#881337" }, dark: { bg: "#88133766", border: "#f43f5e", text: "#fecdd3" } },
  IP_ADDRESS: { light: { bg: "#fae8ff", border: "#c026d3", text: "#701a75" }, dark: { bg: "#701a7566", border: "#d946ef", text: "#f5d0fe" } },
  DATE: { light: { bg: "#ede9fe", border: "#7c3aed", text: "#4c1d95" }, dark: { bg: "#4c1d9566", border: "#8b5cf6", text: "#ddd6fe" } },
  ADDRESS: { light: { bg: "#d1fae5", border: "#059669", text: "#064e3b" }, dark: { bg: "#064e3b66", border: "#10b981", text: "#a7f3d0" } },
  ORGANIZATION: { light: { bg: "#f3e8ff", border: "#9333ea", text: "#581c87" }, dark: { bg: "#581c8766", border: "#a855f7", text: "#e9d5ff" } },
  LOCATION: { light: { bg: "#f3f4f6", border: "#6b7280", text: "#111827" }, dark: { bg: "#37415166", border: "#9ca3af", text: "#e5e7eb" } },
  URL: { light: { bg: "#e0e7ff", border: "#4f46e5", text: "#312e81" }, dark: { bg: "#312e8166", border: "#818cf8", text: "#c7d2fe" } },
  CASE_NUMBER: { light: { bg: "#e0f2fe", border: "#0284c7", text: "#0c4a6e" }, dark: { bg: "#0c4a6e66", border: "#0ea5e9", text: "#bae6fd" } },
  LICENSE_PLATE: { light: { bg: "#ecfccb", border: "#4d7c0f", text: "#365314" }, dark: { bg: "#36531466", border: "#84cc16", text: "#d9f99d" } },
  VAT_ID: { light: { bg: "#fce7f3", border: "#db2777", text: "#831843" }, dark: { bg: "#83184366", border: "#ec4899", text: "#fbcfe8" } },
  COMPANY_REG: { light: { bg: "#e7e5e4", border: "#78716c", text: "#1c1917" }, dark: { bg: "#44403c66", border: "#a8a29e", text: "#e7e5e4" } },
  VIN: { light: { bg: "#dcfce7", border: "#16a34a", text: "#14532d" }, dark: { bg: "#14532d66", border: "#22c55e", text: "#bbf7d0" } },
  MONETARY_VALUE: { light: { bg: "#fef08a", border: "#a16207", text: "#422006" }, dark: { bg: "#854d0e80", border: "#facc15", text: "#fef9c3" } },
  OTHER: { light: { bg: "#f1f5f9", border: "#64748b", text: "#0f172a" }, dark: { bg: "#33415566", border: "#94a3b8", text: "#e2e8f0" } },
};

/** The one colour of every custom label shown with a colour dot. */
export const CUSTOM_LABEL_COLOR: Readonly<{ light: Omit<HighlightColors, "text">; dark: Omit<HighlightColors, "text"> }> = {
  light: { bg: "#e2e8f0", border: "#94a3b8" },
  dark: { bg: "#334155", border: "#64748b" },
};

/** The colours of a type; any value outside the table takes OTHER's. */
export function piiTypeColor(type: string): PiiTypeColor {
  return (ALL_PII_TYPES as readonly string[]).includes(type) ? PII_TYPE_COLORS[type as PiiType] : PII_TYPE_COLORS.OTHER;
}
