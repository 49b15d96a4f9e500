import { afterEach, describe, expect, it } from "vitest";
import { followInterfaceLanguage } from "./documentLanguage";
import { createTranslations } from "./i18n";

describe("followInterfaceLanguage", () => {
  let stop: () => void = () => {};
  afterEach(() => {
    stop();
    document.documentElement.lang = "en";
  });

  it("sets lang from the interface language at once and after every change", async () => {
    const translations = createTranslations();
    await translations.changeLanguage("de");
    stop = followInterfaceLanguage(translations);
    expect(document.documentElement.lang).toBe("de");
    await translations.changeLanguage("en");
    expect(document.documentElement.lang).toBe("en");
    await translations.changeLanguage("de-AT");
    expect(document.documentElement.lang).toBe("de");
  });
});
