import { Key } from "selenium-webdriver";
import { describe, expect, test } from "vitest";
import { useWebKitApp } from "../fixtures/app";
import { waitUntil } from "../fixtures/locator";

// A short letter, then 600 long lines of filler with one line near the end
// that holds a name the stand-in does not find by itself.
const FAR_LINE = "The ledger was kept by Zettelmeyer in the vault.";
const FILLER = "The parties met again to discuss the terms of the agreement and the schedule of payments. ".repeat(3);
const LONG_DOCUMENT = [
  "Dear Anna Schmidt,",
  "please write to anna@example.org.",
  ...Array.from({ length: 600 }, (_, i) => (i === 576 ? FAR_LINE : `${i + 1}. ${FILLER}`)),
].join("\n");

describe("a long document in WebKitGTK", () => {
  const app = useWebKitApp();

  test("a term near the end is found, scrolled into view, highlighted and marked by hand", async () => {
    const { browser, workspace, toasts, t } = app();
    await app().openReady();
    await workspace.paste(LONG_DOCUMENT);
    await workspace.detect();
    await workspace.mark("anna@example.org").expectVisible();
    // Lines far from the view are not drawn at all until the search reaches them.
    expect(await workspace.line(FAR_LINE).count()).toBe(0);

    await workspace.openSearch();
    await browser.paste(workspace.searchField(), "Zettelmeyer");
    await workspace.searchStatus.expectText("1 / 1");
    await browser.press(Key.ENTER);
    await workspace.searchStatus.expectText("1 / 1");
    await waitUntil("the far line in view", () => workspace.line(FAR_LINE).inViewport(), (shown) => shown);
    await waitUntil("the current match's highlight", () => workspace.highlightSizes(), ([, current]) => current === 1);

    const start = FAR_LINE.indexOf("Zettelmeyer");
    await workspace.selectInLine(FAR_LINE, start, start + "Zettelmeyer".length);
    await workspace.manualMark.expectTextContaining('"Zettelmeyer"');
    await workspace.manualMark.locator({ role: "button", name: t("review.addManual") }).click();
    await toasts.expectShown(t("toast.manualDetectionAdded"));
    await workspace.mark("Zettelmeyer").expectAttribute("data-pii-status", "confirmed");
    expect(await workspace.mark("Zettelmeyer").inViewport()).toBe(true);
    expect(await browser.pageErrors()).toEqual([]);
  });
});
