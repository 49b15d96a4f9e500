import { expect, test } from "../fixtures/test";
import { DetectionSettings } from "../pages/DetectionSettings";
import { Review } from "../pages/Review";

// "Anna Schmidt" is a finding of the stand-in's name detection.
const LETTER = "Dear Anna Schmidt,\nplease write to anna@example.org.";

test.describe("custom rules", () => {
  // Each test walks between the workspace and the settings several times.
  test.describe.configure({ timeout: 120_000 });

  test("a new never-flag rule dismisses its finding on the next run, after the re-detect notice", async ({ app }) => {
    const settings = new DetectionSettings(app.page, app.t);
    const review = new Review(app.page, app.t);
    await app.openReady();
    await app.workspace.start.paste(LETTER);
    await app.workspace.viewer.detectButton().click();
    await expect(review.mark("Anna Schmidt")).toHaveAttribute("data-pii-status", "pending");

    await settings.open();
    await expect(settings.rules.root.getByText(app.t("settings.rules.empty"))).toBeVisible();
    await settings.rules.addNeverFlag("Anna Schmidt");
    await app.toasts.expectShown(app.t("settings.rules.created"));
    await expect(settings.rules.row("Anna Schmidt")).toContainText(app.t("settings.rules.kind.never_flag"));

    await app.frame.openTab("anonymize");
    const banner = app.page.getByTestId("redetect-banner");
    await expect(banner).toContainText(app.t("review.redetectPending"));
    await expect(review.mark("Anna Schmidt")).toHaveAttribute("data-pii-status", "pending");
    await banner.getByRole("button", { name: app.t("review.redetectNow") }).click();
    await expect(review.mark("Anna Schmidt")).toHaveAttribute("data-pii-status", "rejected");
    await expect(banner).toBeHidden();
    await expect(review.mark("anna@example.org")).toHaveAttribute("data-pii-status", "pending");
  });

  test("from a fresh install: patterns that differ in case, limits in characters, a spreadsheet's file, a file over 1 MB", async ({
    app,
  }) => {
    const settings = new DetectionSettings(app.page, app.t);
    await app.openReady();
    await settings.open();
    await expect(settings.rules.root.getByText(app.t("settings.rules.empty"))).toBeVisible();

    // \d and \D match different text: neither is a copy of the other.
    const patterns = ["AZ-\\d{4}", "AZ-\\D{4}", "ä".repeat(260)];
    for (const [added, pattern] of patterns.entries()) {
      await settings.rules.addNeverFlagPattern(pattern);
      await expect(settings.rules.rows).toHaveCount(added + 1);
    }
    await expect(settings.rules.terms()).toHaveText(patterns);

    // A spreadsheet in a German locale writes semicolons; this one starts with a blank line.
    await settings.rules.importFile("regeln.csv", "\r\nterm;kind;pii_type\r\nKanzlei Weber;never_flag;\r\n");
    await app.toasts.expectShown(app.t("settings.rules.importDone", { imported: 1, skipped: 0 }));
    await expect(settings.rules.row("Kanzlei Weber")).toBeVisible();

    await settings.rules.importFile("big.csv", `term\n${"a".repeat(2 * 1024 * 1024)}\n`);
    await app.toasts.expectShown(app.t("settings.rules.importTooLarge"));
    await expect(settings.rules.rows).toHaveCount(4);
  });

  test("exports the rules as CSV and imports them back", async ({ app, backend }) => {
    await backend.createRule("=Kanzlei()");
    await backend.createRule("Müller & Söhne", { kind: "always_flag", pii_type: "ORGANIZATION" });
    const settings = new DetectionSettings(app.page, app.t);
    await app.openReady();
    await settings.open();
    await expect(settings.rules.rows).toHaveCount(2);

    const csv = await app.savedFile("tavrin_rules.csv", () => settings.rules.button("settings.rules.export").click());
    await app.toasts.expectShown(app.t("settings.rules.exported"));
    expect(csv).toContain('"\'=Kanzlei()"');
    expect(csv).toContain("Müller & Söhne");

    await settings.rules.delete("Müller & Söhne");
    await settings.rules.importFile("tavrin_rules.csv", csv);
    await app.toasts.expectShown(app.t("settings.rules.importDone", { imported: 1, skipped: 1 }));
    await expect(settings.rules.rows).toHaveCount(2);
    await expect(settings.rules.row("Müller & Söhne")).toContainText(app.t("piiTypes.ORGANIZATION"));
    await expect(settings.rules.row("=Kanzlei()")).toBeVisible();
  });
});
