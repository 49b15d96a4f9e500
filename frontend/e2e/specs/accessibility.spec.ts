import type { Locator, Page } from "@playwright/test";
import { expectNoViolations } from "../fixtures/axe";
import { expect, test } from "../fixtures/test";
import { BatchView } from "../pages/Batch";
import { DataSecurity } from "../pages/DataSecurity";
import { DeanonymizeTab } from "../pages/DeanonymizeTab";
import { ResultView } from "../pages/Result";
import { Review } from "../pages/Review";
import { TOUR_STEPS } from "../../src/tour/tourSteps";

const LETTER = "Dear Anna Schmidt,\nplease write to anna@example.org or call +49 30 1234567.\nRegards";

/** Presses Tab until `target` has the focus; fails after `most` presses. Returns the count. */
async function tabTo(page: Page, target: Locator, most: number): Promise<number> {
  for (let presses = 1; presses <= most; presses += 1) {
    await page.keyboard.press("Tab");
    if (await target.evaluate((element) => element === document.activeElement)) return presses;
  }
  throw new Error(`${target} not reached within ${most} Tab presses`);
}

/**
 * A toast leaves on its own timer, with a fade that may begin while axe reads
 * a later screen, and a text caught half-faded fails on its contrast. With
 * reduced motion, which the toasts honour, a toast is read whole or not at all.
 */
async function withoutToastFades(page: Page): Promise<void> {
  await page.emulateMedia({ reducedMotion: "reduce" });
}

// The browser projects cover English with the light theme and German with
// the dark one; the host draws the same pages, and running axe there too
// would cost minutes of every test run for nothing new.
test.skip(({ setting }) => setting !== "browser", "drawn the same in the host");

test.describe("accessibility", () => {
  // One axe pass over a whole screen takes seconds on a busy machine, and the
  // main road checks eleven screens.
  test.describe.configure({ timeout: 180_000 });

  test("every screen of the main road passes axe", async ({ app, page }) => {
    await withoutToastFades(page);
    const { start, viewer, documents } = app.workspace;
    const review = new Review(page, app.t);
    const result = new ResultView(page, app.t);
    const batch = new BatchView(page, app.t);

    await app.openReady();
    await expect(page.locator("html")).toHaveAttribute("lang", app.language);
    await start.expectShown();
    await expectNoViolations(page, "start view");

    await batch.button.click();
    await expect(page.getByTestId("batch-pick-files")).toBeVisible();
    await expectNoViolations(page, "batch menu");
    await page.keyboard.press("Escape");

    await page.getByRole("banner").getByRole("button", { name: app.t("settings.themeToggleLabel") }).click();
    await expect(page.getByRole("menu")).toBeVisible();
    await expectNoViolations(page, "appearance menu");
    await page.keyboard.press("Escape");
    await expect(page.getByRole("menu")).toHaveCount(0);

    await start.paste(LETTER);
    await viewer.detectButton().click();
    await expect(result.anonymizeBar).toBeVisible();
    await expectNoViolations(page, "review");

    await review.mark("Anna Schmidt").click();
    await expect(review.popover).toBeVisible();
    await expectNoViolations(page, "finding popover");
    await page.keyboard.press("Escape");
    await expect(review.popover).toHaveCount(0);

    const phone = review.panel.getByTestId("detection-card").filter({ hasText: "+49 30 1234567" });
    await phone.getByRole("button", { name: app.t("review.reject") }).click();
    await expect(phone).toHaveAttribute("data-status", "rejected");
    await expectNoViolations(page, "review with a rejected finding");

    await review.openSearch();
    await review.searchField().fill("Anna");
    await expectNoViolations(page, "find bar");
    await page.keyboard.press("Escape");

    await result.anonymize();
    await expect(result.mappingRows.first()).toBeVisible();
    await expectNoViolations(page, "anonymized result with mapping");

    const deleteButton = documents.rows.first().getByRole("button", { name: app.t("common.delete") });
    await deleteButton.click();
    await expect(page.getByRole("alertdialog")).toBeVisible();
    await expectNoViolations(page, "delete confirmation");
    await page.getByRole("alertdialog").getByRole("button", { name: app.t("common.cancel") }).click();
    await expect(deleteButton).toBeFocused();

    const deanonymize = new DeanonymizeTab(app);
    await deanonymize.open();
    await deanonymize.restoreText("Hello [PERSON_1], see [EMAIL_1].");
    await expectNoViolations(page, "de-anonymize result");

    await app.frame.openTab("settings");
    await expect(app.frame.tabContent("settings")).toBeVisible();
    await expectNoViolations(page, "settings tab");
  });

  test("every dialog of data safety passes axe", async ({ app, page, backend }) => {
    await withoutToastFades(page);
    const t = app.t;
    const result = new ResultView(page, t);
    await app.openReady();
    await app.workspace.start.paste(LETTER);
    await app.workspace.viewer.detectButton().click();
    await result.anonymize();
    await expect(result.mappingRows.first()).toBeVisible();

    const security = new DataSecurity(app);
    await security.open();
    await expectNoViolations(page, "data & privacy group");

    await security.button("settings.moveMachineStart").click();
    await expect(security.guide).toBeVisible();
    await expectNoViolations(page, "move-machine guide");
    await page.keyboard.press("Escape");
    await expect(security.guide).toHaveCount(0);

    await security.button("settings.deleteAllData").click();
    const deleteAll = page.getByRole("dialog", { name: t("settings.deleteAllConfirmTitle") });
    await expect(deleteAll).toBeVisible();
    await expectNoViolations(page, "delete-all confirmation");
    await deleteAll.getByRole("button", { name: t("common.cancel") }).click();
    await expect(deleteAll).toHaveCount(0);

    await security.button("processingLog.open").click();
    const log = page.getByRole("dialog", { name: t("processingLog.title") });
    await expect(log.getByTestId("processing-log-row").first()).toBeVisible();
    await expectNoViolations(page, "processing log");
    await page.keyboard.press("Escape");
    await expect(log).toHaveCount(0);

    // A finding rejected after the anonymization leaves the stored mapping
    // behind the document: the check answers with its report.
    const firstId = async (route: string) => (await backend.api<{ id: string }[]>("GET", route))[0]!.id;
    const documentId = await firstId(`/api/projects/${await firstId("/api/projects")}/documents`);
    const findingId = await firstId(`/api/documents/${documentId}/detections`);
    await backend.api("PATCH", `/api/documents/${documentId}/detections/${findingId}`, { status: "rejected" });
    await security.button("restorability.run").click();
    const report = page.getByRole("dialog", { name: t("restorability.resultsTitle") });
    await expect(report.getByText(t("restorability.statusStale"))).toBeVisible();
    await expectNoViolations(page, "restorability report");
    await page.keyboard.press("Escape");
    await expect(report).toHaveCount(0);

    const project = "Default";
    await security.button("destroyMapping.action").click();
    const destroy = page.getByRole("dialog", { name: t("destroyMapping.title", { name: project }) });
    await expect(destroy).toBeVisible();
    await expectNoViolations(page, "mapping destruction");
    await destroy.getByLabel(t("destroyMapping.typeToConfirm", { name: project })).fill(project);
    app.answerNextConfirmation(t("destroyMapping.nativeConfirm", { name: project }), true);
    await destroy.getByRole("button", { name: t("destroyMapping.confirmButton") }).click();
    const done = page.getByRole("dialog", { name: t("destroyMapping.doneTitle") });
    await expect(done).toBeVisible();
    await expectNoViolations(page, "mapping destroyed");
    await done.getByText(t("common.close"), { exact: true }).click();
    await expect(done).toHaveCount(0);
  });

  test.describe("on a first start", () => {
    test.use({ tourTaken: false });

    // Every step draws another screen behind its card (the review steps with
    // the demo letter's rejected finding), and the two illustrated steps a
    // larger picture as well.
    test("every step of the tour passes axe, the card and the page behind it", async ({ app, page }) => {
      // Twenty axe passes, more than a minute on a busy machine.
      test.slow();
      await app.openReady();
      for (const [index, step] of TOUR_STEPS.entries()) {
        await app.tour.expectStep(step.id, index + 1);
        await expect(app.tour.card).toBeFocused();
        if (step.anchor) await app.tour.expectAnchorOnScreen(String(step.anchor));
        await expectNoViolations(page, `tour step ${step.id}`);
        if (step.illustration) {
          await app.tour.openLightboxByKeyboard();
          await expectNoViolations(page, `larger picture of tour step ${step.id}`);
          await app.tour.press("Escape");
          await expect(app.tour.lightbox).toHaveCount(0);
          await app.tour.card.focus();
        }
        await app.tour.press("ArrowRight");
      }
      await app.tour.expectClosed();
    });
  });

  test("keyboard only: paste, load, detect, anonymize and copy, a few Tab presses apart", async ({ app, page, backend }) => {
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: backend.origin });
    const { start, viewer } = app.workspace;
    const result = new ResultView(page, app.t);
    await app.openReady();

    await expect(start.pasteField).toBeFocused();
    await page.keyboard.insertText(LETTER);
    await tabTo(page, start.loadTextButton(), 3);
    await page.keyboard.press("Enter");

    await expect(viewer.detectButton()).toBeFocused();
    await page.keyboard.press("Enter");

    const anonymize = result.anonymizeBar.getByRole("button", { name: app.t("anonymize.anonymize") });
    await expect(anonymize).toBeFocused();
    await page.keyboard.press("Enter");

    const copyForLlm = result.exportRow.getByRole("button", { name: app.t("anonymize.copyForLlm") });
    await expect(copyForLlm).toBeFocused();
    await page.keyboard.press("Enter");
    await app.toasts.expectShown(app.t("anonymize.copiedHint"));
    expect(await page.evaluate(() => navigator.clipboard.readText())).toContain("[PERSON_1]");
  });
});
