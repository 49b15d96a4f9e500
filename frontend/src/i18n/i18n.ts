import i18next, { type FormatterModule, type i18n as Translations, type Module, type ParseKeys } from "i18next";
import LanguageDetector, { type CustomDetector } from "i18next-browser-languagedetector";
import { initReactI18next } from "react-i18next";
import de from "./de.json";
import en from "./en.json";
import { formatNumber } from "./formatNumber";

/** Any key of the catalogue; a key built at run time is cast to it where it is built. */
export type TranslationKey = ParseKeys;

export type LanguageCode = "en" | "de";

/** Where the last chosen language is cached, read again before the settings arrive. */
export const LANGUAGE_STORAGE_KEY = "tavrin_language";

/**
 * Caches the language for the next page life's first paint. The choice
 * itself lives in the backend's settings, so storage that is turned off or
 * full loses only this cache, never a language change.
 */
export function cacheLanguage(language: string): void {
  try {
    window.localStorage.setItem(LANGUAGE_STORAGE_KEY, language);
  } catch {
    // The next page life starts in the browser's language until the settings arrive.
  }
}

/** The cache as the language detection reads and writes it. */
const cachedLanguage: CustomDetector = {
  name: "cachedLanguage",
  lookup() {
    try {
      return window.localStorage.getItem(LANGUAGE_STORAGE_KEY) ?? undefined;
    } catch {
      return undefined;
    }
  },
  cacheUserLanguage: cacheLanguage,
};

/**
 * Writes every number put into a text as the text's language writes it
 * ("in 1,2s gefunden"), whichever placeholder carries it. The catalogue uses
 * no named formats, so this is the only formatting the texts need.
 */
const numbersInTheTextsLanguage: FormatterModule = {
  type: "formatter",
  init: () => undefined,
  add: () => undefined,
  addCached: () => undefined,
  // Other values pass as they are, a missing one too, so that a missing
  // value is still handled as missing.
  format: (value: unknown, _format, language) =>
    typeof value === "number" ? formatNumber(value, language) : (value as string),
};

/**
 * Builds an initialised translation instance. The first language is the cached
 * one, else the browser's preferred languages in order: an exact supported code
 * first, then a supported language part ("de-AT" gives "de"), else English.
 */
export function createTranslations(...plugins: Module[]): Translations {
  const instance = i18next.createInstance();
  instance.use(new LanguageDetector().addDetector(cachedLanguage)).use(numbersInTheTextsLanguage);
  for (const plugin of plugins) instance.use(plugin);
  void instance.init({
    resources: { en: { translation: en }, de: { translation: de } },
    supportedLngs: ["en", "de"],
    fallbackLng: "en",
    // Values are shown as plain text by the views, never as markup, so
    // escaping them here would only show entities on screen.
    interpolation: { escapeValue: false, alwaysFormat: true },
    // Keys built from backend codes must never be split at a colon.
    nsSeparator: false,
    detection: {
      order: [cachedLanguage.name, "navigator"],
      caches: [cachedLanguage.name],
    },
    initAsync: false,
  });
  return instance;
}

/** The page's one translation instance, set up when this module is first loaded. */
export const i18n = createTranslations(initReactI18next);

/** "de" when the interface speaks German, else "en": the language of exports and requests. */
export function interfaceLanguageCode(translations: Translations = i18n): LanguageCode {
  const language = translations.resolvedLanguage ?? translations.language ?? "";
  return language.startsWith("de") ? "de" : "en";
}
