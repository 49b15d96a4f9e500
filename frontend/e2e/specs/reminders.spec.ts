import { readFileSync } from "node:fs";
import { expect, test } from "../fixtures/test";

test.describe("start-up reminders", () => {
  test.beforeEach(async ({ backend }) => {
    await backend.putSettings({ onboarding_completed: "true", onboarding_tour_version: "2" });
  });

  test("offers to review crash reporting once, and opens the settings", async ({ app, backend, page }) => {
    // Inside the host an unsaved key comes first; with it saved, crash reporting is next.
    await backend.putSettings({ key_backup_done: "true" });
    await app.overrideSettings({ crash_reporting_available: true });
    await app.openReady();
    const nudge = app.t("crashReports.nudge");
    await app.toasts.expectShown(nudge);
    await expect.poll(async () => (await backend.settings()).crash_hint_shown).toBe("true");
    await app.toasts.clickAction(nudge, app.t("crashReports.nudgeAction"));
    await expect(app.frame.tab("settings")).toHaveAttribute("aria-selected", "true");
    await expect(app.frame.tabContent("settings")).toBeVisible();

    await page.reload();
    await app.frame.expectShown();
    await expect(app.frame.tab("anonymize")).toHaveAttribute("aria-selected", "true");
    await app.toasts.expectNone();
  });

  test("inside the host, reminds of the key backup and saves the key where the user chooses", async ({ app, backend, setting }) => {
    test.skip(setting !== "host", "the key backup reminder belongs to the host");
    await app.overrideSettings({ crash_reporting_available: true });
    const { key_base64 } = await backend.api<{ key_base64: string }>("GET", "/api/security/key");
    app.fakeHost.saveDialogAnswers.push("my-key.txt");
    await app.openReady();
    const nudge = app.t("keyBackup.nudge");
    await app.toasts.expectShown(nudge);
    await app.toasts.clickAction(nudge, app.t("keyBackup.nudgeAction"));
    await app.toasts.expectShown(app.t("settings.keyBackedUp"));

    expect(app.fakeHost.calls("pick_export_path")[0]!.args).toEqual({ filename: "tavrin-encryption-key.txt" });
    const [write] = app.fakeHost.calls("write_export_file");
    expect(readFileSync(String(write!.args.path), "utf8")).toBe(key_base64);
    // The flag is stored without the backup waiting for it.
    await expect.poll(async () => (await backend.settings()).key_backup_done).toBe("true");
    // One reminder per start: the crash-report one does not follow.
    await expect(app.toasts.toast(app.t("crashReports.nudge"))).toHaveCount(0);
  });

  test("inside the host, a cancelled save dialog ends the key backup silently", async ({ app, backend, setting }) => {
    test.skip(setting !== "host", "the key backup reminder belongs to the host");
    app.fakeHost.saveDialogAnswers.push(null);
    await app.openReady();
    const nudge = app.t("keyBackup.nudge");
    await app.toasts.clickAction(nudge, app.t("keyBackup.nudgeAction"));
    await expect.poll(() => app.fakeHost.calls("pick_export_path")).toHaveLength(1);
    expect(app.fakeHost.calls("write_export_file")).toEqual([]);
    expect((await backend.settings()).key_backup_done).toBe("false");
    await expect(app.toasts.toast(app.t("settings.keyBackedUp"))).toHaveCount(0);
  });
});
