import type { LanguageCode } from "../i18n/i18n";

/** The product's web site; the host lets `open_external_url` open its https pages. */
export const PRODUCT_SITE = "https://tavrin.app";

export interface LegalLink {
  labelKey: "settings.legalTerms" | "settings.legalPrivacy" | "settings.legalImprint";
  /** The page's path on the product's site, per display language. */
  path: Readonly<Record<LanguageCode, string>>;
}

/** The three legal pages, in the order the settings show them. */
export const LEGAL_LINKS: readonly LegalLink[] = [
  { labelKey: "settings.legalTerms", path: { de: "/de/agb", en: "/en/terms" } },
  { labelKey: "settings.legalPrivacy", path: { de: "/de/datenschutz", en: "/en/privacy" } },
  { labelKey: "settings.legalImprint", path: { de: "/de/impressum", en: "/en/impressum" } },
];

/** The page's address in the display language. */
export function legalPageUrl(link: LegalLink, language: LanguageCode): string {
  return PRODUCT_SITE + link.path[language];
}
