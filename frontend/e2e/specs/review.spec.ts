import type { Page, Request } from "@playwright/test";
import type { TavrinApp } from "../fixtures/app";
import { expect, test } from "../fixtures/test";
import { Review } from "../pages/Review";
import { FAR_LINE, LETTER, LONG_DOCUMENT } from "../fixtures/reviewLetters";

async function openReviewed(app: TavrinApp, text = LETTER): Promise<Review> {
  const review = new Review(app.page, app.t);
  await app.openReady();
  await app.workspace.start.paste(text);
  await app.workspace.viewer.detectButton().click();
  await expect(review.panel).toBeVisible();
  await expect(review.mark("anna@example.org")).toBeVisible();
  return review;
}

/** Keeps each mark and line element, to see later whether they were drawn anew. */
async function tagDrawnElements(page: Page): Promise<void> {
  await page.evaluate(() => {
    const kept = [...document.querySelectorAll("[data-paragraph-index], mark.tavrin-highlight")];
    (window as unknown as { keptElements: Element[] }).keptElements = kept;
  });
}

async function drawnElementsKept(page: Page): Promise<boolean> {
  return page.evaluate(() => (window as unknown as { keptElements: Element[] }).keptElements.every((element) => element.isConnected));
}

test.describe("document review", () => {
  // Several round trips per test; a loaded machine needs more than the default.
  test.describe.configure({ timeout: 90_000 });

  test("filters restyle the marks in place; the panel follows", async ({ app, page }) => {
    const review = await openReviewed(app);
    const lonely = review.body.locator('mark[data-pii-confidence="0.55"]');
    await expect(lonely).not.toHaveClass(/hidden-by-threshold/);
    await tagDrawnElements(page);

    await review.moveSlider(4);
    await expect(review.toolbar.getByTestId("sensitivity-text")).toHaveText(`${app.t("review.sensitivityStrict")} (70%)`);
    await expect(lonely).toHaveClass(/hidden-by-threshold/);
    await expect(review.panel.getByTestId("possible-pii")).toContainText("Anna");

    await review.toggleType("EMAIL");
    await expect(review.mark("anna@example.org")).toHaveClass(/hidden-by-type/);
    await expect(review.toolbar.getByTestId("types-badge")).toHaveText("21");
    await expect(review.panel.locator('[data-group="EMAIL"]')).toHaveCount(0);
    expect(await drawnElementsKept(page)).toBe(true);
  });

  test("accept all, a cluster confirm and a reclassification reach the backend", async ({ app, backend }) => {
    const review = await openReviewed(app);
    const card = review.clusterCard("Anna Schmidt");
    await expect(card).toContainText("×2");
    await card.hover();
    await card.getByRole("button", { name: app.t("review.confirmEntity"), exact: true }).click();
    await app.toasts.expectShown(app.t("toast.detectionConfirmed"));
    await expect(review.body.locator('mark[data-pii-status="confirmed"]')).toHaveCount(2);
    await expect.poll(() => backend.requests.filter((r) => r.method === "PATCH")).toHaveLength(2);

    await review.reclassify("31.12.2024", "LOCATION");
    await app.toasts.expectShown(app.t("toast.reclassifySuccess"));
    await expect(review.mark("31.12.2024")).toHaveAttribute("data-pii-type", "LOCATION");
    await expect(review.panel.locator('[data-group="LOCATION"]')).toContainText("31.12.2024");

    const counts = review.statusCounts();
    await expect(counts.locator('[data-status="confirmed"]')).toHaveText("3");
    await expect(counts.locator('[data-status="pending"]')).toHaveText("3");
    await review.acceptAll(3);
    await app.toasts.expectShown(app.t("toast.bulkConfirmed", { count: 3 }));
    await expect(counts.locator('[data-status="confirmed"]')).toHaveText("6");
    await expect(counts.locator('[data-status="pending"]')).toHaveCount(0);
  });

  test("search paints its matches as highlights and wraps around", async ({ app, page }) => {
    const review = await openReviewed(app);
    await review.openSearch();
    await review.searchField().fill("anna");
    await expect(review.searchStatus()).toHaveText("1 / 4");
    const sizes = () =>
      page.evaluate(() => [CSS.highlights.get("tavrin-search")?.size ?? -1, CSS.highlights.get("tavrin-search-current")?.size ?? -1]);
    await expect.poll(sizes).toEqual([3, 1]);

    await review.searchField().press("Shift+Enter");
    await expect(review.searchStatus()).toHaveText("4 / 4");
    await review.searchField().press("Enter");
    await expect(review.searchStatus()).toHaveText("1 / 4");

    await review.toolbar.getByTestId("view-mode-toggle").click();
    await expect(review.searchStatus()).toHaveText(app.t("search.originalOnly"));
    await expect(review.searchField()).toBeDisabled();
    await expect.poll(sizes).toEqual([-1, -1]);
    await review.toolbar.getByTestId("view-mode-toggle").click();
    await expect.poll(sizes).toEqual([3, 1]);

    await review.searchField().press("Escape");
    await expect(review.searchBar).toHaveCount(0);
    await expect.poll(sizes).toEqual([-1, -1]);
  });

  test("the preview shows numbered placeholders", async ({ app }) => {
    const review = await openReviewed(app);
    await review.toolbar.getByTestId("view-mode-toggle").click();
    await expect(review.body).toContainText("Dear [PERSON_1],");
    await expect(review.body).toContainText("[PERSON_2] wrote to [EMAIL_1] on [DATE_1].");
    await expect(review.body).toContainText("Please call [PERSON_3] at [PHONE_1].");
  });

  test("a selection with blanks around it becomes a finding of the word alone", async ({ app, page }) => {
    const review = await openReviewed(app);
    const line = "The firm  Lindqvist  builds bridges.";
    const sent: Request[] = [];
    page.on("request", (request) => {
      if (request.method() === "POST" && request.url().endsWith("/detections")) sent.push(request);
    });
    await review.selectInLine(line, 8, 20);
    await expect(review.manualMark).toBeVisible();
    await expect(review.manualMark).toContainText('"Lindqvist"');
    await review.manualMark.getByRole("button", { name: app.t("review.addManual") }).click();
    await app.toasts.expectShown(app.t("toast.manualDetectionAdded"));
    await expect(review.manualMark).toHaveCount(0);
    const start = LETTER.indexOf("Lindqvist");
    expect(sent.map((request) => request.postDataJSON())).toEqual([{ start, end: start + 9, text: "Lindqvist", pii_type: "PERSON" }]);
    await expect(review.mark("Lindqvist")).toHaveAttribute("data-pii-status", "confirmed");
  });

  test("a term near the end of a long document is found, shown and marked", async ({ app, page }) => {
    const review = await openReviewed(app, LONG_DOCUMENT);
    await expect(review.line(FAR_LINE)).not.toBeInViewport();
    await review.openSearch();
    await review.searchField().fill("Zettelmeyer");
    await expect(review.searchStatus()).toHaveText("1 / 1");
    await review.searchField().press("Enter");
    await expect(review.searchStatus()).toHaveText("1 / 1");
    await expect(review.line(FAR_LINE)).toBeInViewport({ ratio: 1 });
    await expect.poll(() => page.evaluate(() => CSS.highlights.get("tavrin-search-current")?.size ?? -1)).toBe(1);

    const start = FAR_LINE.indexOf("Zettelmeyer");
    await review.selectInLine(FAR_LINE, start, start + "Zettelmeyer".length);
    await expect(review.manualMark).toContainText('"Zettelmeyer"');
    const sent = page.waitForRequest((request) => request.method() === "POST" && request.url().endsWith("/detections"));
    await review.manualMark.getByRole("button", { name: app.t("review.addManual") }).click();
    await app.toasts.expectShown(app.t("toast.manualDetectionAdded"));
    const at = LONG_DOCUMENT.indexOf("Zettelmeyer");
    expect((await sent).postDataJSON()).toEqual({ start: at, end: at + "Zettelmeyer".length, text: "Zettelmeyer", pii_type: "PERSON" });
    await expect(review.mark("Zettelmeyer")).toHaveAttribute("data-pii-status", "confirmed");
    await expect(review.mark("Zettelmeyer")).toBeInViewport();
  });
});
