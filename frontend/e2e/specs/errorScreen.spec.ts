import { expect, test } from "../fixtures/test";

test.describe("error screen", () => {
  test("replaces a view that fails with the error screen, and Reload brings the application back", async ({ app, page, backend }) => {
    // A tab module that fails to load, as after an interrupted update.
    let broken = true;
    await page.route(/\/assets\/SettingsTab-[^/]+\.js$/, (route) =>
      broken ? route.fulfill({ contentType: "text/javascript", body: 'throw new Error("module failed");' }) : route.fallback(),
    );
    await app.openReady();
    await app.frame.tab("settings").click();
    await app.errorScreen.expectShown();
    await expect(app.frame.header).toHaveCount(0);
    await expect(app.errorScreen.contactSupportButton()).toBeVisible();
    if (app.inHost) await expect(app.errorScreen.openLogsButton()).toBeVisible();
    else await expect(app.errorScreen.openLogsButton()).toHaveCount(0);

    broken = false;
    await app.reloadBy(() => app.errorScreen.reload());
    await app.frame.expectShown();
    await expect.poll(() => backend.answered("GET", "/api/settings").length).toBeGreaterThanOrEqual(2);
  });

  test("reports the failure when crash reporting is on", async ({ app, page }) => {
    await app.overrideSettings({ crash_reporting_available: true, crash_reporting_enabled: "true" });
    const reports: unknown[] = [];
    await page.route(`${app.backend.origin}/api/crash-reports`, async (route) => {
      reports.push(route.request().postDataJSON());
      await route.fulfill({ json: { queued: true } });
    });
    await page.route(/\/assets\/SettingsTab-[^/]+\.js$/, (route) =>
      route.fulfill({ contentType: "text/javascript", body: 'throw new Error("module failed");' }),
    );
    await app.openReady();
    await app.frame.tab("settings").click();
    await app.errorScreen.expectShown();
    await expect.poll(() => reports.length).toBeGreaterThanOrEqual(1);
    const { frames } = reports[0] as { frames: Array<{ file: string; line: number; function: string }> };
    expect(Object.keys(reports[0] as object)).toEqual(["frames"]);
    for (const frame of frames) expect(frame.file).not.toContain("://");
  });
});
