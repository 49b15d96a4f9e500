import { Key } from "selenium-webdriver";
import { describe, expect, test } from "vitest";
import { FAR_LINE, LONG_DOCUMENT } from "../../e2e/fixtures/reviewLetters";
import { useWebKitApp } from "../fixtures/app";
import { waitUntil } from "../fixtures/locator";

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
