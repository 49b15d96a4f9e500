import type { TavrinApp } from "../fixtures/app";
import { expect, test } from "../fixtures/test";
import { LLM_INSTRUCTION_PREFIX, ResultView } from "../pages/Result";

const LETTER = "Dear Anna Schmidt,\nplease write to anna@example.org or call +49 30 1234567.\nRegards";

async function detectPasted(app: TavrinApp, text: string): Promise<void> {
  const { start, viewer } = app.workspace;
  await app.openReady();
  await start.paste(text);
  await viewer.detectButton().click();
  await expect(viewer.button("detection.reDetect")).toBeVisible();
}

test.describe("anonymize, export and mapping", () => {
  // Each test walks the whole road of a document, several screens long.
  test.describe.configure({ timeout: 120_000 });

  test("anonymize, copy for an LLM, export .txt, rename a label, anonymize again, export the mapping", async ({
    app,
    page,
    backend,
  }) => {
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: backend.origin });
    const result = new ResultView(page, app.t);
    await detectPasted(app, LETTER);
    await expect(result.anonymizeBar).toContainText(app.t("anonymize.readyCount", { count: 3 }));
    await result.anonymize();
    await app.workspace.viewer.expectMode("result");
    await expect(result.placeholders).toHaveText(["[PERSON_1]", "[EMAIL_1]", "[PHONE_1]"]);
    const anonymized = (await result.text.textContent())!;
    expect(anonymized).toBe("Dear [PERSON_1],\nplease write to [EMAIL_1] or call [PHONE_1].\nRegards");

    await result.exportRow.getByRole("button", { name: app.t("anonymize.copyForLlm") }).click();
    await app.toasts.expectShown(app.t("anonymize.copiedHint"));
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(LLM_INSTRUCTION_PREFIX + anonymized);

    const exported = await app.savedFile("pasted-text_anonymized.txt", () => result.formatButton("txt").click());
    expect(exported).toBe(anonymized);
    await app.toasts.expectShown(app.t("anonymize.downloaded", { format: "txt" }));

    await result.rename("[PERSON_1]", "mandant");
    await expect(result.renamePending).toBeVisible();
    await app.toasts.expectShown(app.t("anonymize.renameSaved"));

    await result.button("anonymize.editDetections").click();
    await app.workspace.viewer.expectMode("review");
    await result.anonymize();
    await expect(result.renamePending).toHaveCount(0);
    await expect(result.placeholders.first()).toHaveText("[MANDANT_1]");
    const superseded = result.row("[PERSON_1]");
    await expect(superseded.locator(".tavrin-mapping-row__badge--superseded")).toHaveText("[PERSON_1]");
    await expect(superseded).toContainText("→ [MANDANT_1]");
    await expect(result.row("[MANDANT_1]")).toBeVisible();

    const csv = await app.savedFile("Default_mapping.csv", () => result.exportMapping("exportMapping.csv"));
    expect(csv).toContain("[MANDANT_1]");
    expect(csv).toContain("Anna Schmidt");
    await app.toasts.expectShown(app.t("exportMapping.downloaded", { format: "CSV" }));
  });

  test.describe("with a surface the backend could not verify", () => {
    test.use({ backendSwitches: { unverified_surfaces: ["comments"] } });

    test("a failed anonymization can be repeated; the export waits for the user's word: Cancel exports nothing, Export anyway saves", async ({ app, page, backend }) => {
      const result = new ResultView(page, app.t);
      await detectPasted(app, LETTER);
      // A failed anonymization leaves the review as it was; pressing again works.
      await backend.setSwitches({
        force_error: { method: "POST", path: "/api/documents/[^/]+/anonymize", status: 500, error_code: "INTERNAL", detail: "boom" },
      });
      await result.anonymizeBar.getByRole("button", { name: app.t("anonymize.anonymize") }).click();
      await app.toasts.expectShown(app.t("anonymize.failed"));
      await app.workspace.viewer.expectMode("review");
      await result.anonymize();

      await result.formatButton("txt").click();
      const dialog = result.unverifiedDialog();
      await expect(dialog).toContainText(app.t("anonymize.unverifiedExportBody", { surfaces: "comments" }));
      await dialog.getByRole("button", { name: app.t("common.cancel") }).click();
      await expect(dialog).toHaveCount(0);
      const exports = () => backend.requests.filter((r) => r.path.includes("/export") && !r.path.includes("quality"));
      expect(exports()).toEqual([]);
      if (app.inHost) expect(app.fakeHost.calls("pick_export_path")).toEqual([]);

      const exported = await app.savedFile("pasted-text_anonymized.txt", async () => {
        await result.formatButton("txt").click();
        await dialog.getByRole("button", { name: app.t("anonymize.exportAnyway") }).click();
      });
      expect(exported).toContain("[PERSON_1]");
      await expect.poll(() => exports().map((r) => r.status)).toEqual([200]);
    });
  });
});
