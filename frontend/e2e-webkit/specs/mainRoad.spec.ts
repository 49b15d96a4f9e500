import { Key } from "selenium-webdriver";
import { describe, expect, test } from "vitest";
import { LETTER } from "../../e2e/fixtures/reviewLetters";
import { LLM_INSTRUCTION_PREFIX } from "../../e2e/pages/Result";
import { useWebKitApp } from "../fixtures/app";
import { waitUntil } from "../fixtures/locator";

describe("the main road in WebKitGTK", () => {
  const app = useWebKitApp();

  test("from a fresh install: paste, detect, search, anonymize, copy, restore with an unknown placeholder, dark theme, no page errors", async () => {
    const { browser, workspace, result, deanonymize, toasts, frame, t } = app();
    await app().openReady();

    await workspace.paste(LETTER);
    await workspace.viewer.locator({ text: "pasted-text.txt" }).expectVisible();
    await workspace.detect();
    await workspace.mark("anna@example.org").expectVisible();

    // The search paints its matches with the CSS highlight API and wraps around.
    await workspace.openSearch();
    // Typed, each prefix would run a search of its own ("ann" already finds all four).
    await browser.paste(workspace.searchField(), "anna");
    await workspace.searchStatus.expectText("1 / 4");
    await waitUntil("the search's highlights", () => workspace.highlightSizes(), ([all, current]) => all === 3 && current === 1);
    await browser.press(Key.SHIFT, Key.ENTER);
    await workspace.searchStatus.expectText("4 / 4");
    await browser.press(Key.ENTER);
    await workspace.searchStatus.expectText("1 / 4");
    await browser.press(Key.ESCAPE);
    await workspace.searchBar.expectCount(0);
    await waitUntil("no search highlights", () => workspace.highlightSizes(), ([all, current]) => all === -1 && current === -1);

    await result.anonymize();
    await workspace.viewer.expectAttribute("data-mode", "result");
    const shown = await result.text.innerText();
    const placeholders = await result.placeholders();
    const email = placeholders.get("anna@example.org")!;
    expect(shown).toContain(email);

    await frame.chooseTheme("dark");
    await waitUntil("the dark theme", () => browser.evaluate<string>("return document.documentElement.className"), (c) => /\bdark\b/.test(c));

    await result.copyForLlmButton().click();
    await toasts.expectShown(t("anonymize.copiedHint"));

    // The copy notice leads to the de-anonymize tab, where the copied text pastes as it was shown.
    await toasts.clickAction(t("anonymize.copiedHint"), t("tabs.deanonymize"));
    await deanonymize.root.expectVisible();
    expect(await browser.pasteClipboardInto(deanonymize.pasteField())).toBe(LLM_INSTRUCTION_PREFIX + shown);

    // The model answers with the text it was given, one placeholder altered.
    const answer = `Summary of the letter:\n${shown.replace(email, "[EMAIL_99]")}`;
    await deanonymize.restoreText(answer);
    await deanonymize.restoredPane().expectText(`Summary of the letter:\n${LETTER.replace("anna@example.org", "[EMAIL_99]")}`);
    await deanonymize.unmatched().expectTextContaining(t("deanonymize.unmatchedDetail", { placeholders: "[EMAIL_99]" }));

    expect(await browser.pageErrors()).toEqual([]);
  });
});
