import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import type { TavrinApp } from "../fixtures/app";
import { expect, test } from "../fixtures/test";

/** Enough findings for several batches of the stand-in's stream. */
const MANY_FINDINGS = Array.from({ length: 700 }, (_, i) => `Line ${i + 1}: write to user${i + 1}@example.org`).join("\n");

let folder: string;
test.beforeEach(() => {
  folder = mkdtempSync(path.join(tmpdir(), "tavrin-e2e-files-"));
});
test.afterEach(() => rmSync(folder, { recursive: true, force: true }));

function fileOnDisk(name: string, content: string): string {
  const file = path.join(folder, name);
  writeFileSync(file, content);
  return file;
}

/** Answers the next leave question: the browser's confirm, or the host's dialog. */
function answerNextConfirmation(app: TavrinApp, yes: boolean): void {
  app.answerNextConfirmation(app.t("detection.leaveRunningConfirm"), yes);
}

test.describe("anonymize workspace", () => {
  test("pasted text: findings stream in as marks while the run goes, Cancel stops it, a new run completes", async ({ app, backend }) => {
    // Two runs over 700 findings; on a busy machine they outlast the usual limit.
    test.slow();
    const { start, viewer, journey } = app.workspace;
    await app.openReady();
    await start.expectShown();
    await start.paste(MANY_FINDINGS);
    await viewer.expectMode("plain");
    await viewer.expectDocument("pasted-text.txt");
    await expect(viewer.text).toContainText("user700@example.org");

    // The stream sends its first stage and first batch of findings and holds
    // the rest, so the run still goes however slowly the steps below are taken.
    await backend.setSwitches({ hold_after_events: 2 });
    await viewer.detectButton().click();
    await expect(viewer.stageLine).toBeVisible();
    await expect(viewer.marks.first()).toBeVisible({ timeout: 15_000 });
    // Still running while the first marks show.
    await expect(viewer.button("detection.cancel")).toBeVisible();
    await viewer.expectMode("review");
    await expect(viewer.root.getByRole("button", { name: "EMAIL: user1@example.org (97% confidence)" })).toBeVisible();

    await viewer.button("detection.cancel").click();
    await app.toasts.expectShown(app.t("detection.cancelledToast"));
    await viewer.expectMode("plain");
    await expect(viewer.marks).toHaveCount(0);
    await expect(viewer.detectButton()).toBeEnabled();

    await backend.setSwitches({ hold_after_events: null });
    await viewer.detectButton().click();
    // The held run may still count as running: it is replaced first.
    await expect(viewer.button("detection.reDetect")).toBeVisible({ timeout: 15_000 });
    await expect(viewer.stageLine).toHaveCount(0);
    // Only lines near the visible area carry marks.
    const drawn = await viewer.marks.count();
    expect(drawn).toBeGreaterThan(10);
    expect(drawn).toBeLessThan(700);
    await expect(journey.locator('[data-state="current"]')).toContainText(app.t("journey.reviewed"));
  });

  test("opens a text file through the file chooser", async ({ app, page }) => {
    const file = fileOnDisk("letter.txt", "Dear Anna Schmidt,\nplease call +49 30 1234567.");
    await app.openReady();
    if (app.inHost) {
      app.fakeHost.pickedFiles.push(file);
      await app.workspace.start.openFileButton().click();
      expect(app.fakeHost.calls("pick_document_file")[0]!.args).toEqual({
        extensions: ["txt", "csv", "rtf", "odt", "xlsx", "pdf", "docx", "eml", "msg"],
      });
    } else {
      const chooser = page.waitForEvent("filechooser");
      await app.workspace.start.openFileButton().click();
      await (await chooser).setFiles(file);
    }
    await app.workspace.viewer.expectDocument("letter.txt");
    await expect(app.workspace.viewer.text).toHaveText("Dear Anna Schmidt,\nplease call +49 30 1234567.");
    await expect(app.workspace.documents.row("letter.txt")).toBeVisible();
  });

  test("takes a dropped file and refuses what it cannot read", async ({ app }) => {
    const { start, viewer } = app.workspace;
    await app.openReady();
    if (app.inHost) {
      await expect.poll(() => app.fakeHost.sequence()).toContain("listen:webframe://drag-drop");
      await app.fakeHost.drop([fileOnDisk("dropped.txt", "From Erika Muster"), fileOnDisk("second.txt", "ignored")]);
      await viewer.expectDocument("dropped.txt");
      expect(app.fakeHost.calls("read_document_file").map((call) => path.basename(String(call.args.path)))).toEqual(["dropped.txt"]);

      await viewer.button("common.new").click();
      await start.expectShown();
      app.fakeHost.on("read_document_file", () => {
        throw "selected file has an unsupported extension";
      });
      await app.fakeHost.drop([fileOnDisk("old.doc", "x")]);
      await app.toasts.expectShown("selected file has an unsupported extension");
    } else {
      await start.dropFile("letter.doc", "x", "application/msword");
      await app.toasts.expectShown(app.t("upload.docFormat"));
      await start.dropFile("dropped.txt", "From Erika Muster", "text/plain");
      await viewer.expectDocument("dropped.txt");
    }
    await expect(viewer.root.or(start.root)).toBeVisible();
  });

  test("lists the project's documents: open, new, delete and purge", async ({ app, backend }) => {
    const { id: purgedId } = await backend.api<{ id: string }>("POST", "/api/documents/paste", {
      text: "First letter to Anna Schmidt",
      filename: "first.txt",
    });
    await backend.api("POST", "/api/documents/paste", { text: "Second letter", filename: "second.txt" });
    const { documents, viewer, start } = app.workspace;
    await app.openReady();
    await expect(documents.rows).toHaveCount(2);

    await documents.open("first.txt");
    await expect(viewer.text).toHaveText("First letter to Anna Schmidt");
    await expect(documents.row("first.txt")).toHaveAttribute("data-open", "true");
    await documents.newDocumentButton().click();
    await start.expectShown();

    await documents.delete("second.txt");
    await app.toasts.expectShown(app.t("toast.documentDeleted"));
    await expect(documents.rows).toHaveCount(1);

    await documents.open("first.txt");
    await expect(viewer.text).toBeVisible();
    await documents.purge("first.txt");
    await app.toasts.expectShown(app.t("toast.documentPurged"));
    // The purged document was open: it is closed, and its row can no longer be opened.
    await start.expectShown();
    const purged = documents.row("first.txt");
    await expect(purged).toContainText(app.t("documents.statusPurged"));
    await expect(purged.getByRole("button", { name: app.t("documents.purgeButton") })).toHaveCount(0);
    const reads = backend.answered("GET", `/api/documents/${purgedId}`).length;
    await documents.open("first.txt", { force: true });
    await start.expectShown();
    expect(backend.answered("GET", `/api/documents/${purgedId}`)).toHaveLength(reads);
  });

  test("asks before a project switch stops a running detection", async ({ app, backend }) => {
    test.slow();
    await backend.api("POST", "/api/projects", { name: "Case B" });
    const { start, viewer, projects } = app.workspace;
    await app.openReady();
    await start.paste(MANY_FINDINGS);
    // The run sends its first event and is held from there on, so it still
    // goes when asked about.
    await backend.setSwitches({ hold_after_events: 1 });
    await viewer.detectButton().click();
    await expect(viewer.stageLine).toBeVisible();

    answerNextConfirmation(app, false);
    await projects.choose("Case B");
    await expect(viewer.stageLine).toBeVisible();
    await expect(projects.menuButton).toHaveText("Default");

    answerNextConfirmation(app, true);
    await projects.choose("Case B");
    await start.expectShown();
    await expect(projects.menuButton).toHaveText("Case B");
    if (app.inHost) expect(app.fakeHost.calls("show_confirmation")).toHaveLength(2);
  });
});
