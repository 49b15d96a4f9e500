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
    expect(translations().t("review.acceptAll", { count: 1 })).toBe("Accept all (1)");
    expect(translations().t("review.acceptAll", { count: 4 })).toBe("Accept all (4)");
  });

  it.each([
    ["en", 1, "1 detection confirmed"],
    ["en", 2, "2 detections confirmed"],
    ["de", 1, "1 Erkennung bestätigt"],
    ["de", 0, "0 Erkennungen bestätigt"],
  ])("a counted text in %s with %i reads in the right number", async (language, count, text) => {
    const instance = translations();
    await instance.changeLanguage(language);
    expect(instance.t("toast.bulkConfirmed", { count })).toBe(text);
  });

  it("a second count picks its wording by context", async () => {
    const instance = translations();
    const summary = (entries: number, documents: number) =>
      instance.t("destroyMapping.doneSummary", {
        entries,
        documents,
        count: entries,
        context: documents === 1 ? "oneDocument" : undefined,
      });
    expect(summary(1, 1)).toBe("1 entry was irreversibly deleted; 1 anonymized document is now truly anonymized.");
    expect(summary(3, 2)).toBe("3 entries were irreversibly deleted; 2 anonymized documents are now truly anonymized.");
    await instance.changeLanguage("de");
    expect(summary(3, 1)).toBe(
      "3 Einträge wurden unwiderruflich gelöscht; 1 anonymisiertes Dokument ist jetzt echt anonymisiert.",
    );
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

describe("numbers in texts", () => {
  const translations = async (language: string) => {
    browserPrefers([language]);
    const instance = createTranslations();
    await instance.changeLanguage(language);
    return instance;
  };

  it.each([
    ["en", "settings.systemRam", { ram: 15.5 }, "System RAM: 15.5 GB"],
    ["de", "settings.systemRam", { ram: 15.5 }, "Arbeitsspeicher: 15,5 GB"],
    ["en", "review.acceptAll", { count: 12345 }, "Accept all (12,345)"],
    ["de", "review.acceptAll", { count: 12345 }, "Alle akzeptieren (12.345)"],
    ["de", "batch.completed", { done: 1000, total: 1200, count: 1200 }, "Stapel abgeschlossen: 1.000 von 1.200 Dokumenten erkannt."],
  ] as const)("in %s, %s is written %j", async (language, key, values, text) => {
    expect((await translations(language)).t(key, values)).toBe(text);
  });

  it("a value that is already text is left as it is", async () => {
    expect((await translations("de")).t("settings.version", { version: "1.2.3" })).toBe("Version 1.2.3");
  });
});
