import { describe, expect, test } from "vitest";
import { translate } from "../../e2e/fixtures/translations";
import type { Tr } from "../../e2e/pages/types";
import { useWebKitApp } from "../fixtures/app";

const de: Tr = (key, values) => translate("de", key, values);

describe("the settings tab in WebKitGTK", () => {
  const app = useWebKitApp();

  test("from a fresh install: switches the interface to German and back, kept across a reload", async () => {
    const { browser, backend, frame, settings, toasts, t: en } = app();
    await app().openReady();
    await frame.openTab("settings");
    await settings.heading(en).expectVisible();

    await settings.chooseLanguage(en, "Deutsch");
    await toasts.expectShown(de("toast.settingsSaved"));
    await settings.heading(de).expectVisible();
    await frame.tab("anonymize", de).expectVisible();
    expect((await backend.settings()).ui_language).toBe("de");

    await browser.reload();
    await frame.openTab("settings", de);
    await settings.languageSelect(de).expectText("Deutsch");

    await settings.chooseLanguage(de, "English");
    await frame.tab("anonymize", en).expectVisible();
    await settings.heading(en).expectVisible();
    expect((await backend.settings()).ui_language).toBe("en");
    expect(await browser.pageErrors()).toEqual([]);
  });
});
