import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import type { TavrinApp } from "../fixtures/app";
import { expect, test } from "../fixtures/test";
import { BatchView } from "../pages/Batch";

let folder: string;
test.beforeEach(() => {
  folder = mkdtempSync(path.join(tmpdir(), "tavrin-e2e-batch-"));
});
test.afterEach(() => rmSync(folder, { recursive: true, force: true }));

/** Three letters on disk: a.txt, b.txt and c.txt. */
function threeLetters(): string[] {
  return ["a", "b", "c"].map((name) => {
    const file = path.join(folder, `${name}.txt`);
    writeFileSync(file, `Dear Anna Schmidt,\nletter ${name}: please write to anna.${name}@example.org.`);
    return file;
  });
}

/** Chooses files for a batch: the host's multi-file dialog, or the browser's chooser. */
async function pickFiles(app: TavrinApp, batch: BatchView, files: string[]): Promise<void> {
  if (app.inHost) {
    app.fakeHost.pickedFileLists.push(files);
    await batch.choose("files");
    return;
  }
  const chooser = app.page.waitForEvent("filechooser");
  await batch.choose("files");
  const dialog = await chooser;
  expect(dialog.isMultiple()).toBe(true);
  await dialog.setFiles(files);
}

test.describe("batch processing", () => {
  // Each test runs several uploads and detections one after another.
  test.describe.configure({ timeout: 60_000 });

  test("three files run to a summary that names the file that was skipped", async ({ app, backend }) => {
    await backend.setSwitches({ refuse_upload: { filename: "b.txt" } });
    const batch = new BatchView(app.page, app.t);
    await app.openReady();
    await pickFiles(app, batch, threeLetters());

    await batch.expectPhase("completed");
    await expect(batch.status).toHaveText(app.t("batch.completed", { done: 2, total: 3, count: 3 }));
    await expect(batch.skipped.locator("summary")).toHaveText(app.t("batch.skipped_one", { count: 1 }));
    await batch.skipped.locator("summary").click();
    await expect(batch.skipped.getByRole("listitem")).toHaveText([`b.txt — ${app.t("batch.errors.PASSWORD_PROTECTED")}`]);
    await expect(app.workspace.documents.row("a.txt")).toBeVisible();
    await expect(app.workspace.documents.row("c.txt")).toBeVisible();
    await expect(app.workspace.documents.row("b.txt")).toHaveCount(0);

    await batch.dismissButton().click();
    await expect(batch.panel).toHaveCount(0);
    await expect(batch.resumeBar).toHaveCount(0);
  });

  test("a batch cut off by a reload is offered again and Continue finishes it", async ({ app, backend, page }) => {
    // The first file's detection sends its first event and holds the rest,
    // so the reload cuts it off however slowly the steps below are taken.
    await backend.setSwitches({ hold_after_events: 1 });
    const batch = new BatchView(app.page, app.t);
    await app.openReady();
    await pickFiles(app, batch, threeLetters());

    await batch.expectPhase("detecting");
    await expect(batch.current).toHaveText("a.txt");
    await expect(app.workspace.viewer.stageLine).toBeVisible();
    await page.reload();
    await app.frame.expectShown();

    // The file whose detection was cut off is neither counted nor detected again.
    await expect(batch.resumeBar).toContainText(app.t("batch.resumePrompt_other", { count: 2 }));
    await backend.setSwitches({ hold_after_events: null });
    await batch.continueButton().click();
    await batch.expectPhase("completed");
    await expect(batch.status).toHaveText(app.t("batch.completed", { done: 2, total: 3, count: 3 }));
    await expect(batch.resumeBar).toHaveCount(0);
  });

  test("a folder of more than 200 documents is refused with the host's text", async ({ app, backend }) => {
    const batch = new BatchView(app.page, app.t);
    await app.openReady();
    if (!app.inHost) {
      await batch.choose("folder");
      await app.toasts.expectShown(app.t("batch.folderDesktopOnly"));
      return;
    }
    for (let i = 0; i < 201; i += 1) writeFileSync(path.join(folder, `letter-${String(i).padStart(3, "0")}.txt`), "Hello");
    app.fakeHost.pickedFolders.push(folder);
    await batch.choose("folder");
    await app.toasts.expectShown("the folder holds more than 200 documents; move a subset into its own folder");
    await expect(batch.panel).toHaveCount(0);
    await expect(batch.button).toBeEnabled();
    expect(backend.answered("POST", "/api/batches")).toEqual([]);
  });
});
