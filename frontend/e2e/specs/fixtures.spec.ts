import { expect, test } from "../fixtures/test";
import { DetectionSettings } from "../pages/DetectionSettings";

// A test's stand-in outlives the test's page, and what a test leaves behind
// as it ends (a route handler still at work for its page) fails neither that
// test nor the next one of the worker.
test.describe("end-to-end fixtures", () => {
  test.describe.configure({ mode: "serial" });

  let answerAfterThePage!: (answered: boolean) => void;
  /** Whether the first test's stand-in still answered once that test's page had closed. */
  const answeredAfterThePage = new Promise<boolean>((resolve) => (answerAfterThePage = resolve));

  test("a test ends while a route handler still works for its page", async ({ app, page, backend }) => {
    await app.openReady();
    let handlerStarted!: () => void;
    const started = new Promise<void>((resolve) => (handlerStarted = resolve));
    await page.route(`${backend.origin}/api/projects`, async (route) => {
      handlerStarted();
      await page.waitForEvent("close");
      answerAfterThePage(await fetch(`${backend.origin}/api/health`).then((response) => response.ok, () => false));
      await route.fulfill({ response: await route.fetch() });
    });
    await page.evaluate(() => void fetch("/api/projects"));
    await started;
  });

  test("the next test of the worker runs undisturbed", async ({ app }) => {
    expect(await answeredAfterThePage).toBe(true);
    await app.openReady();
  });
});

// A toast leaves after a few seconds of page time; a test that looks for it
// later, on a busy machine, still finds that it was shown.
test("a toast that has left still counts as shown", async ({ app, page }) => {
  await page.clock.install();
  await app.openReady();
  const settings = new DetectionSettings(page, app.t);
  await settings.open();
  await settings.rules.addNeverFlag("Anna Schmidt");
  const created = app.t("settings.rules.created");
  await expect(app.toasts.toast(created)).toBeVisible();
  await page.clock.runFor(60_000);
  await expect(app.toasts.toast(created)).toHaveCount(0);
  await app.toasts.expectShown(created);
});
