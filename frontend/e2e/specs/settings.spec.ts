import type { Page } from "@playwright/test";
import { CHANGELOG } from "../../src/settings/changelog";
import type { TavrinApp } from "../fixtures/app";
import { HostRefusal } from "../fixtures/fakeHost";
import { expect, test } from "../fixtures/test";
import type { Language } from "../fixtures/translations";
import { SettingsTab } from "../pages/SettingsTab";
import { pausePageTime } from "../fixtures/pageTime";

const SITE = "https://tavrin.app";

/** The address the Terms of Service link opens: a host command inside the host, a new window in the browser. */
async function openedTermsAddress(app: TavrinApp, settings: SettingsTab, page: Page): Promise<string> {
  if (app.inHost) {
    const before = app.fakeHost.calls("open_external_url").length;
    await settings.legalLink("settings.legalTerms").click();
    await expect.poll(() => app.fakeHost.calls("open_external_url").length).toBe(before + 1);
    return String(app.fakeHost.calls("open_external_url").at(-1)!.args.url);
  }
  await page.context().route(`${SITE}/**`, (route) => route.fulfill({ contentType: "text/html", body: "<p>legal</p>" }));
  const opened = page.context().waitForEvent("page");
  await settings.legalLink("settings.legalTerms").click();
  const window = await opened;
  await window.waitForURL(`${SITE}/**`);
  const address = window.url();
  await window.close();
  return address;
}

/**
 * Contact Support on a system without a mail program: the host cannot hand
 * the address over, and the page shows it with a button that copies it.
 */
async function contactSupportWithoutMailProgram(app: TavrinApp, settings: SettingsTab): Promise<void> {
  const host = app.fakeHost;
  host.on("open_external_url", ({ url }: Record<string, unknown>) =>
    String(url).startsWith("mailto:") ? new HostRefusal("external URL could not be opened") : null,
  );
  await settings.button("settings.contactSupport").click();
  const failure = settings.t("settings.contactSupportFailed", { address: "support@tavrin.app" });
  await app.toasts.expectShown(failure);
  await app.toasts.clickAction(failure, settings.t("settings.copySupportAddress"));
  await app.toasts.expectShown(settings.t("toast.copied"));
  expect(host.calls("write_clipboard_text").map((call) => call.args.text)).toEqual(["support@tavrin.app"]);
  expect(host.calls("open_external_url").at(-1)!.args.url).toBe("mailto:support@tavrin.app");
}

test.describe("settings tab", () => {
  test("from a fresh install: switches the interface language and back, kept across a reload", async ({ app, backend, page }) => {
    const other: Language = app.language === "en" ? "de" : "en";
    const termsPath = (language: Language) => (language === "de" ? "/de/agb" : "/en/terms");
    await app.openReady();
    const settings = new SettingsTab(app);
    await settings.open();
    expect(await openedTermsAddress(app, settings, page)).toBe(SITE + termsPath(app.language));
    if (app.inHost) await contactSupportWithoutMailProgram(app, settings);

    await settings.chooseLanguage(other);
    await app.toasts.expectShown(settings.t("toast.settingsSaved"));
    await expect(settings.navigation().getByRole("heading", { name: settings.t("settings.title") })).toBeVisible();
    await expect(page.getByRole("tab", { name: settings.t("tabs.anonymize"), exact: true })).toBeVisible();
    expect((await backend.settings()).ui_language).toBe(other);
    expect(await openedTermsAddress(app, settings, page)).toBe(SITE + termsPath(other));

    await page.reload();
    await expect(page.getByRole("tab", { name: settings.t("tabs.settings"), exact: true })).toBeVisible();
    await page.getByRole("tab", { name: settings.t("tabs.settings"), exact: true }).click();
    await expect(settings.select("settings.language")).toHaveText(other === "de" ? "Deutsch" : "English");

    await settings.chooseLanguage(app.language);
    await expect(page.getByRole("tab", { name: app.t("tabs.anonymize"), exact: true })).toBeVisible();
    expect((await backend.settings()).ui_language).toBe(app.language);
    expect(await openedTermsAddress(app, settings, page)).toBe(SITE + termsPath(app.language));
  });

  test("the dark appearance applies at once and is kept in the browser only", async ({ app, backend, page }) => {
    await app.openReady();
    const saves = backend.answered("PUT", "/api/settings").length;
    const settings = new SettingsTab(app);
    await settings.open();
    await settings.choose("settings.theme", app.t("settings.themeDark"));
    await expect(page.locator("html")).toHaveClass(/\bdark\b/);
    await settings.choose("settings.theme", app.t("settings.themeLight"));
    await expect(page.locator("html")).not.toHaveClass(/\bdark\b/);
    expect(backend.answered("PUT", "/api/settings")).toHaveLength(saves);
    await app.toasts.expectNone();
  });

  test("what's new lists every version, newest first, in the interface language", async ({ app }) => {
    await app.openReady();
    const settings = new SettingsTab(app);
    await settings.open();
    await expect(settings.root.getByText(app.t("settings.version", { version: "1.0.8" }))).toBeVisible();
    const dialog = await settings.openWhatsNew();
    const entries = dialog.getByTestId("changelog-entry");
    await expect(entries).toHaveCount(CHANGELOG.length);
    await expect(entries.first().locator("p").first()).toHaveText(app.t("settings.version", { version: "1.0.8" }));
    const last = CHANGELOG.at(-1)!;
    await expect(entries.last().locator("p").first()).toHaveText(app.t("settings.version", { version: last.version }) + last.date);
    await expect(entries.last().getByRole("listitem")).toHaveText([...last[app.language]]);
    await app.page.keyboard.press("Escape");
    await expect(dialog).toBeHidden();
  });

  test("detection defaults are saved as they change", async ({ app, backend }) => {
    await app.openReady();
    const settings = new SettingsTab(app);
    await settings.open("detection");
    await settings.choose("settings.detectionDepth", app.t("settings.depthFast"));
    await expect(settings.text("settings.depthFastDesc")).toBeVisible();

    await settings.sensitivitySlider().focus();
    await app.page.keyboard.press("ArrowLeft");
    await expect(settings.sensitivityLabel()).toHaveText(`${app.t("review.sensitivityBalanced")} (45%)`);

    await settings.piiType("EMAIL").click();
    await expect(settings.piiType("EMAIL")).not.toBeChecked();
    await settings.piiType("EMAIL").click();
    await expect(settings.piiType("EMAIL")).toBeChecked();

    const stored = await backend.settings();
    expect(stored.detection_depth).toBe("fast");
    expect(stored.default_threshold).toBe("0.45");
    expect((stored.default_pii_types as string[]).at(-1)).toBe("EMAIL");
    expect(stored.default_pii_types).toHaveLength(22);
  });

  test("offers the models again when one is missing, and downloads them after a reload", async ({ app, backend }) => {
    await app.openReady();
    const settings = new SettingsTab(app);
    await settings.open("detection");
    await expect(settings.text("settings.modelsReady")).toBeVisible();
    await expect(settings.button("settings.downloadModels")).toHaveCount(0);

    await backend.setSwitches({ models_missing: true });
    await app.frame.openTab("anonymize");
    await settings.open("detection");
    // The reloaded page's files come late, as from a busy machine: the
    // download screen follows once they are there.
    await backend.setSwitches({ file_delay_ms: 6_000 });
    await app.reloadBy(() => settings.button("settings.downloadModels").click());
    await backend.setSwitches({ file_delay_ms: null });
    await app.models.expectPhase("needsDownload");
    await app.models.download();
    await app.frame.expectShown();
  });

  test.describe("crash reports", () => {
    test.use({ backendSwitches: { crash_reporting_available: true } });

    test("the waiting count follows the switch, and after off and on no count from before shows", async ({ app, backend }) => {
      await app.openReady();
      const settings = new SettingsTab(app);
      await settings.open("privacy");
      const toggle = settings.root.getByRole("switch", { name: app.t("settings.crashReports.toggle") });
      const queued = settings.root.getByTestId("crash-reports-queued");
      await toggle.click();
      await expect(toggle).toBeChecked();
      for (const line of [12, 34]) {
        await backend.api("POST", "/api/crash-reports", { frames: [{ file: "app.js", line, function: "render" }] });
      }
      // The count is read when the section appears.
      await settings.openGroup("general");
      await settings.openGroup("privacy");
      await expect(queued).toHaveText(app.t("settings.crashReports.queued_other", { count: 2 }));

      await toggle.click();
      await expect(toggle).not.toBeChecked();
      await expect(queued).toHaveCount(0);
      const failedReads = () => backend.answered("GET", "/api/crash-reports/status").filter((r) => r.status === 500).length;
      await backend.setSwitches({ force_error: { method: "GET", path: "/api/crash-reports/status", status: 500, times: 1 } });
      await toggle.click();
      await expect(toggle).toBeChecked();
      await expect.poll(failedReads).toBe(1);
      await expect(queued).toHaveCount(0);
    });
  });

  test.describe("assistant integration", () => {
    test("is offered only inside the host", async ({ app, setting }) => {
      await app.openReady();
      const settings = new SettingsTab(app);
      await settings.open("privacy");
      await expect(settings.root.getByRole("heading", { name: app.t("settings.moveMachine") })).toBeVisible();
      await expect(settings.integrationSwitch()).toHaveCount(setting === "host" ? 1 : 0);
    });

    test("switches on and off through the host and copies the command line", async ({ app, page, setting }) => {
      test.skip(setting !== "host", "the integration lives in the host");
      await page.clock.install();
      const host = app.fakeHost;
      // The host's state: a switch-off takes the token away before it saves
      // the setting, so a refused save still leaves the integration off.
      let status = { enabled: false, running: false };
      let credentialStoreLocked = false;
      host.on("get_integration_status", () => status);
      host.on("set_integration_enabled", ({ enabled }: Record<string, unknown>) => {
        status = enabled === true ? { enabled: true, running: true } : { enabled: false, running: false };
        return credentialStoreLocked ? new HostRefusal("OS credential store error: the keyring is locked") : status;
      });
      await app.openReady();
      const settings = new SettingsTab(app);
      await settings.open("privacy");

      await expect(settings.integrationSwitch()).toBeEnabled();
      await settings.integrationSwitch().click();
      await expect(settings.integrationSwitch()).toBeChecked();
      await expect(settings.text("settings.integrations.statusRunning")).toBeVisible();
      // The button says "copied" for two seconds of page time, which stands
      // still until the test has seen it.
      await pausePageTime(page);
      await settings.button("settings.integrations.copyCommand").click();
      await expect(settings.button("settings.integrations.copied")).toBeVisible();
      await page.clock.resume();
      expect(host.calls("write_clipboard_text").map((call) => call.args.text)).toEqual(["claude mcp add tavrin -- npx -y @tavrin/mcp"]);

      credentialStoreLocked = true;
      await settings.integrationSwitch().click();
      await app.toasts.expectShown(app.t("settings.integrations.errorToggle"));
      await expect(settings.integrationSwitch()).not.toBeChecked();
      await expect(settings.text("settings.integrations.disabledHint")).toBeVisible();
      await expect(settings.text("settings.integrations.statusRunning")).toHaveCount(0);

      credentialStoreLocked = false;
      await settings.integrationSwitch().click();
      await expect(settings.integrationSwitch()).toBeChecked();
      await settings.integrationSwitch().click();
      await expect(settings.integrationSwitch()).not.toBeChecked();
      await expect(settings.text("settings.integrations.disabledHint")).toBeVisible();
      await expect(settings.button("settings.integrations.installClaude")).toHaveCount(0);
      expect(host.calls("set_integration_enabled").map((call) => call.args.enabled)).toEqual([true, false, true, false]);
    });
  });
});
