import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Locator } from "@playwright/test";
import type { TavrinApp } from "../fixtures/app";
import { expect, test } from "../fixtures/test";
import { DataSecurity } from "../pages/DataSecurity";
import { DeanonymizeTab } from "../pages/DeanonymizeTab";
import { ResultView } from "../pages/Result";
import { SettingsTab } from "../pages/SettingsTab";

const LETTER = "Dear Ms Anna Schmidt,\nplease write to anna.schmidt@example.com.\nKind regards, Paul Weber";
const PROJECT = "Default";

/** The text poppler reads from a PDF. */
function pdfText(bytes: Buffer): string {
  const folder = mkdtempSync(path.join(tmpdir(), "tavrin-e2e-pdf-"));
  try {
    const file = path.join(folder, "file.pdf");
    writeFileSync(file, bytes);
    return execFileSync("pdftotext", ["-q", "-enc", "UTF-8", file, "-"], { encoding: "utf8" });
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

async function openLog(app: TavrinApp, settings: SettingsTab): Promise<Locator> {
  await settings.button("processingLog.open").click();
  const dialog = app.page.getByRole("dialog", { name: app.t("processingLog.title") });
  await expect(dialog).toBeVisible();
  return dialog;
}

test.describe("compliance and the processing log", () => {
  test("from a fresh install: anonymize, export and destroy the mapping, save the certificate, read and check the log", async ({
    app,
    backend,
  }) => {
    test.slow();
    const t = app.t;
    await app.openReady();
    await app.workspace.start.paste(LETTER);
    await app.workspace.viewer.detectButton().click();
    await expect(app.workspace.viewer.button("detection.reDetect")).toBeVisible();
    await new ResultView(app.page, t).anonymize();

    const settings = new SettingsTab(app);
    await settings.open("privacy");
    const mapping = await app.savedFile(`${PROJECT}_mapping.json`, async () => {
      await settings.root.getByTestId("mapping-export").click();
      await app.page.getByRole("menuitem", { name: t("exportMapping.json") }).click();
    });
    expect(mapping).toContain("anna.schmidt@example.com");

    // Destroy: the button stays locked until the project's exact name is typed.
    await settings.button("destroyMapping.action").click();
    const destroy = app.page.getByRole("dialog", { name: t("destroyMapping.title", { name: PROJECT }) });
    await expect(destroy).toBeVisible();
    const confirmButton = destroy.getByRole("button", { name: t("destroyMapping.confirmButton") });
    await destroy.getByLabel(t("destroyMapping.typeToConfirm", { name: PROJECT })).fill(PROJECT.toLowerCase());
    await expect(confirmButton).toBeDisabled();
    await destroy.getByLabel(t("destroyMapping.typeToConfirm", { name: PROJECT })).fill(PROJECT);
    app.answerNextConfirmation(t("destroyMapping.nativeConfirm", { name: PROJECT }), true);
    await confirmButton.click();
    const done = app.page.getByRole("dialog", { name: t("destroyMapping.doneTitle") });
    await expect(done).toBeVisible();

    const certificate = await app.savedBytes(`${PROJECT}_destruction-certificate.pdf`, async () => {
      await done.getByRole("button", { name: t("destroyMapping.certificate") }).click();
    });
    expect(certificate.subarray(0, 5).toString("latin1")).toBe("%PDF-");
    expect(pdfText(certificate)).toContain(PROJECT);
    await app.toasts.expectShown(t("destroyMapping.certificateDownloaded"));
    await done.getByText(t("common.close"), { exact: true }).click();
    await expect(settings.root.getByTestId("mapping-destroyed")).toBeVisible();

    const deanonymize = new DeanonymizeTab(app);
    await deanonymize.open();
    await expect(deanonymize.root.getByText(t("deanonymize.mappingDestroyed"))).toBeVisible();

    // The log lists what was just done, newest first, and its chain verifies.
    await settings.open("privacy");
    const log = await openLog(app, settings);
    await expect(log.getByTestId("processing-log-chain")).toHaveText(t("processingLog.chain.ok"));
    const operations = log.getByTestId("processing-log-row").locator(".tavrin-log-row__operation");
    await expect(operations.first()).toHaveText(t("processingLog.op.certificate_generated"));
    const shown = await operations.allTextContents();
    for (const operation of ["mapping_destroyed", "mapping_exported", "document_anonymized", "document_created"]) {
      expect(shown).toContain(t(`processingLog.op.${operation}`));
    }

    const today = new Date().toISOString().slice(0, 10);
    const csv = await app.savedFile(`processing-log_${today}.csv`, async () => {
      await log.getByRole("button", { name: t("processingLog.exportCsv"), exact: true }).click();
    });
    expect(csv).toContain("mapping_destroyed");
    // A German spreadsheet splits fields at ";", an English one at ",".
    const header = csv.replace(/^\uFEFF/, "").split("\r\n")[0];
    expect(header).toBe(
      app.language === "de"
        ? '"Nr.";"Zeitpunkt (UTC)";"Vorgang";"Beschreibung";"Projekt-ID";"Projekt";"Dokument-ID";"Dokument";"Details";"Eintrags-Hash (HMAC-SHA-256)"'
        : '"seq","created_at","operation","description","project_id","project_name","document_id","document_filename","details","entry_hash"',
    );
    await app.toasts.expectShown(t("processingLog.exported", { format: "CSV" }));
    const pdf = await app.savedBytes(`processing-log_${today}.pdf`, async () => {
      await log.getByRole("button", { name: t("processingLog.exportPdf"), exact: true }).click();
    });
    expect(pdfText(pdf)).toContain(app.language === "de" ? "Seite 1 von 1" : "Page 1 of 1");
    await app.toasts.expectShown(t("processingLog.exported", { format: "PDF" }));

    // One stored entry changed behind the application's back.
    const destroyed = await backend.api<{ entries: Array<{ seq: number }> }>(
      "GET",
      "/api/processing-log?operation=mapping_destroyed",
    );
    await backend.api("POST", "/__test/processing-log/alter", { seq: destroyed.entries[0]!.seq });
    await app.page.keyboard.press("Escape");
    await expect(log).toBeHidden();
    const reopened = await openLog(app, settings);
    await expect(reopened.getByTestId("processing-log-chain")).toHaveText(t("processingLog.chain.broken"));
    await expect(reopened.getByTestId("processing-log-chain")).toHaveAttribute("data-status", "broken");
  });

  test("the log viewer tells a missing key apart from a log cut back", async ({ app, backend }) => {
    const t = app.t;
    await backend.api("POST", "/api/projects", { name: "Akte Weber" });
    await backend.api("POST", "/api/projects", { name: "Akte Schmidt" });
    const { key_base64: key } = await backend.api<{ key_base64: string }>("GET", "/api/security/key");
    await app.openReady();
    const security = new DataSecurity(app);
    const expectChain = async (status: string) => {
      const log = await openLog(app, security.settings);
      const badge = log.getByTestId("processing-log-chain");
      await expect(badge).toHaveAttribute("data-status", status);
      await expect(badge).toHaveText(t(`processingLog.chain.${status}`));
      await log.getByRole("button", { name: t("common.close"), exact: true }).click();
      await expect(log).toBeHidden();
    };

    // Without the key nothing can be checked, and the section says why.
    await backend.replaceKey(null);
    await security.open();
    await expect(security.banner).toContainText(t("settings.recoveryBanner"));
    await expectChain("head_unverifiable");

    // With the key back the log verifies; cut back, it reads as tampered,
    // while the section sees nothing wrong with the key.
    await backend.replaceKey(key);
    await app.frame.openTab("anonymize");
    await security.open();
    await expect(security.banner).toHaveCount(0);
    await expectChain("ok");
    await backend.api("POST", "/__test/processing-log/drop-newest", { count: 1 });
    await expectChain("head_mismatch");
  });

  test("Load more catches up on more than 500 entries written while the log is open", async ({ app, backend, setting, language }) => {
    // Writing 570 entries is the cost here, and the catch-up is the same in
    // every setting and language: one project runs it.
    test.skip(setting !== "browser" || language !== "en", "runs in one project");
    test.slow();
    await backend.createRule("Kanzlei Weber");
    const [rule] = (await backend.api<{ rules: Array<{ id: string }> }>("GET", "/api/rules")).rules;
    // Each switch of the rule writes one entry; ten at a time.
    const switchRule = async (times: number) => {
      for (let done = 0; done < times; done += 10) {
        const batch = Array.from({ length: Math.min(10, times - done) }, (_, i) => i % 2 === 1);
        await Promise.all(batch.map((enabled) => backend.api("PATCH", `/api/rules/${rule!.id}`, { enabled })));
      }
    };
    const logTotal = async () => (await backend.api<{ total: number }>("GET", "/api/processing-log?limit=1")).total;
    await switchRule(60);
    const before = await logTotal();

    await app.openReady();
    const settings = new SettingsTab(app);
    await settings.open("privacy");
    const log = await openLog(app, settings);
    const rows = log.getByTestId("processing-log-row");
    await expect(rows).toHaveCount(50);

    await switchRule(510);
    const total = await logTotal();
    expect(total).toBe(before + 510);
    await log.getByRole("button", { name: app.t("processingLog.loadMore", { remaining: before - 50 }) }).click();
    // The 510 new entries come on top; the older ones still wait. Five
    // hundred rows at once take a busy machine a while to draw.
    await expect(rows).toHaveCount(560, { timeout: 30_000 });
    await log.getByRole("button", { name: app.t("processingLog.loadMore", { remaining: total - 560 }) }).click();
    await expect(rows).toHaveCount(total);
    await expect(log.getByText(app.t("processingLog.totalEntries_other", { count: total }))).toBeVisible();
    const loadMoreWords = app.t("processingLog.loadMore", { remaining: 0 }).split(" (")[0]!;
    await expect(log.getByRole("button", { name: new RegExp(`^${loadMoreWords}`) })).toHaveCount(0);
    await expect(app.toasts.toast(app.t("common.error"))).toHaveCount(0);
  });
});

test.describe("crash-report samples", () => {
  // A build in which crash reporting is offered; everything else as installed.
  test.use({ backendSwitches: { crash_reporting_available: true } });

  test("from a fresh install: one sample of each report the system writes, with the version the app shows", async ({
    app,
  }) => {
    const t = app.t;
    await app.openReady();
    const settings = new SettingsTab(app);
    await settings.open("privacy");
    await settings.root.getByRole("button", { name: t("settings.crashReports.viewSample") }).click();
    const dialog = app.page.getByRole("dialog", { name: t("settings.crashReports.sampleTitle") });
    await expect(dialog).toBeVisible();

    const blocks = [
      { source: "backend", label: "settings.crashReports.sampleBackend", kind: "host_sidecar_died" },
      { source: "host", label: "settings.crashReports.sampleHost", kind: "host_panic" },
      { source: "frontend", label: "settings.crashReports.sampleFrontend", kind: "frontend_error" },
    ];
    const versions = new Set<string>();
    for (const { source, label, kind } of blocks) {
      const block = dialog.getByTestId(`crash-sample-${source}`);
      await expect(block.getByText(t(label), { exact: true })).toBeVisible();
      const report = JSON.parse((await block.locator("pre").textContent())!) as Record<string, unknown>;
      expect(report.error_code).toBe(kind);
      expect(report.schema).toBe("tavrin-crash-report/2");
      versions.add(String(report.app_version));
    }
    expect(versions.size).toBe(1);
    await app.page.keyboard.press("Escape");
    await expect(dialog).toBeHidden();

    await settings.openGroup("general");
    await expect(settings.root.getByTestId("settings-version")).toHaveText(
      t("settings.version", { version: [...versions][0]! }),
    );
  });
});
