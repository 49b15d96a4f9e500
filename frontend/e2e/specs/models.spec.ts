import { expect, test } from "../fixtures/test";
import { pausePageTime } from "../fixtures/pageTime";

const MODELS = ["flair-ner-german", "flair-ner-english", "gliner2-multi", "context-slm", "context-slm-compact", "ocr-latin"];

test.describe("model download", () => {
  // A download sends its first event (the first model under way) and holds
  // the rest, however long the test takes to look; a test lets it go on.
  test.use({ backendSwitches: { models_missing: true, hold_after_events: 1 } });

  test("offers the missing models, follows the download and then starts the application", async ({ app, backend, page }) => {
    await page.clock.install();
    await app.open();
    await app.models.expectPhase("needsDownload");
    expect(await app.models.modelNames()).toEqual(MODELS);
    await expect(app.models.model("context-slm")).toContainText(app.t("onboarding.models.slm"));
    await expect(app.models.model("context-slm-compact")).toContainText(app.t("onboarding.models.slmFallback"));
    // 5 GB with one decimal, in the interface language: "5.0", "5,0".
    const size = `~${(5).toLocaleString(app.language, { minimumFractionDigits: 1 })} GB`;
    await expect(app.models.root.getByText(app.t("onboarding.downloadSize", { size }))).toBeVisible();

    await app.models.download();
    await app.models.expectPhase("downloading");
    await app.models.expectModel("flair-ner-german", "downloading");
    await app.models.expectModel("ocr-latin", "pending");
    await expect(app.models.overall()).toContainText(app.t("onboarding.totalProgress", { done: 0, total: 6, count: 6 }));
    // The finished download is shown for a second of page time before the
    // application starts: that time stands still until the test has seen it.
    await pausePageTime(page);
    await backend.setSwitches({ hold_after_events: null });
    await app.models.expectPhase("complete");
    await expect(app.models.root.getByText(app.t("onboarding.allComplete"))).toBeVisible();
    await page.clock.resume();
    await app.frame.expectShown();
  });

  test("cancels back to the offer, and skips to the application", async ({ app }) => {
    await app.open();
    await app.models.download();
    await app.models.expectModel("flair-ner-german", "downloading");
    await app.models.cancel();
    await app.models.expectPhase("needsDownload");
    await expect(app.models.error()).toHaveCount(0);
    await app.models.expectModel("flair-ner-german", "pending");
    await app.models.skip();
    await app.frame.expectShown();
  });

  test("shows why the download was refused and retries", async ({ app, backend }) => {
    await backend.setSwitches({
      force_error: { method: "POST", path: "/api/models/download", status: 503, error_code: "MODEL_SOURCE_DOWN", detail: "Model server unreachable" },
    });
    await app.open();
    await app.models.download();
    await app.models.expectPhase("error");
    await expect(app.models.error()).toHaveText("Model server unreachable");
    await backend.setSwitches({ hold_after_events: null });
    await app.models.retry();
    await app.frame.expectShown();
  });

  test("is shown again once when the settings asked for a new download", async ({ app, backend, page }) => {
    await backend.setSwitches({ models_missing: null });
    await app.openReady();
    await page.evaluate(() => localStorage.setItem("tavrin_redownload_models", "true"));
    // With every model present the screen gives way half a second after
    // its own status answer (the second status read after the reload, the
    // first opens the gate), which therefore waits until the screen is seen.
    let screenSeen!: () => void;
    const seen = new Promise<void>((resolve) => (screenSeen = resolve));
    let statusReads = 0;
    await page.route(`${backend.origin}/api/models/status`, async (route) => {
      statusReads += 1;
      if (statusReads === 2) await seen;
      await route.continue();
    });
    await page.reload();
    await expect(app.models.root).toBeVisible();
    screenSeen();
    await app.frame.expectShown();
    await page.reload();
    await app.frame.expectShown();
    await expect(app.models.root).toHaveCount(0);
  });
});
