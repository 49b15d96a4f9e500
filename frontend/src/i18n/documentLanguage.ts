import type { i18n as Translations } from "i18next";
import { i18n, interfaceLanguageCode } from "./i18n";

/**
 * Keeps the document's `lang` on the interface language, so that a screen
 * reader speaks German texts with German pronunciation. Returns the
 * unsubscribe.
 */
export function followInterfaceLanguage(translations: Translations = i18n, doc: Document = document): () => void {
  const apply = () => {
    doc.documentElement.lang = interfaceLanguageCode(translations);
  };
  apply();
  translations.on("languageChanged", apply);
  return () => translations.off("languageChanged", apply);
}
