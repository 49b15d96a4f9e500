import { createTranslations, interfaceLanguageCode, LANGUAGE_STORAGE_KEY } from "./i18n";

function browserPrefers(languages: string[]) {
  vi.spyOn(window.navigator, "languages", "get").mockReturnValue(languages);
  vi.spyOn(window.navigator, "language", "get").mockReturnValue(languages[0] ?? "");
}

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("first language", () => {
  it.each([
    ["stored German beats an English browser", "de", ["en-US", "en"], "de"],
    ["nothing stored: a regional code falls back to its language", null, ["de-AT", "en-US"], "de"],
    ["nothing stored: an exact code wins before a regional one", null, ["de-DE", "en"], "en"],
    ["an unsupported stored code lets the browser decide", "fr", ["de-CH"], "de"],
    ["nothing supported gives English", null, ["ja-JP", "fr"], "en"],
    ["no languages at all give English", null, [], "en"],
  ])("%s", (_label, stored, browser, expected) => {
    if (stored !== null) localStorage.setItem(LANGUAGE_STORAGE_KEY, stored);
    browserPrefers(browser);
    const translations = createTranslations();
    expect(translations.resolvedLanguage).toBe(expected);
    expect(interfaceLanguageCode(translations)).toBe(expected);
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe(expected);
  });

  it("storage that is turned off leaves the choice to the browser, and a switch still switches", async () => {
    vi.spyOn(window, "localStorage", "get").mockImplementation(() => {
      throw new DOMException("The storage is turned off.", "SecurityError");
    });
    browserPrefers(["de-AT"]);
    const translations = createTranslations();
    expect(translations.resolvedLanguage).toBe("de");
    await translations.changeLanguage("en");
    expect(translations.t("common.cancel")).toBe("Cancel");
  });

  it("a language switch is cached for the next page life", async () => {
    browserPrefers(["en"]);
    const translations = createTranslations();
    await translations.changeLanguage("de");
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe("de");
    expect(translations.t("common.cancel")).toBe("Abbrechen");
  });
});

describe("lookup", () => {
  const translations = () => {
    browserPrefers(["en"]);
    return createTranslations();
  };

  it.each([
    [0, "0 pages"],
    [1, "1 page"],
    [2, "2 pages"],
  ])("a count of %i picks its plural leaf", (count, text) => {
    expect(translations().t("common.pages", { count })).toBe(text);
  });

  it("a counted text without plural leaves is used for every count", () => {
    expect(translations().t("toast.bulkConfirmed", { count: 1 })).toBe("1 detections confirmed");
  });

  it("fills placeholder values unchanged, markup included", () => {
    expect(translations().t("upload.unsupportedType", { name: "<b>a&b</b>.exe" })).toBe(
      "Unsupported file type: <b>a&b</b>.exe",
    );
  });

  it("a missing key shows the caller's default, else its own path", () => {
    const t = translations().t;
    expect(t("detection.stages.unknown_stage" as "common.cancel", { defaultValue: "Working on it" })).toBe(
      "Working on it",
    );
    expect(t("apiErrors.NO_SUCH_CODE" as "common.cancel")).toBe("apiErrors.NO_SUCH_CODE");
  });

  it("German counts pick German leaves", async () => {
    const instance = translations();
    await instance.changeLanguage("de");
    expect(instance.t("common.pages", { count: 1 })).toBe("1 Seite");
    expect(instance.t("common.pages", { count: 3 })).toBe("3 Seiten");
  });
});
