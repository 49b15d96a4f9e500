import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { expect, test, type Locator } from "@playwright/test";
import type { TavrinApp } from "../fixtures/app";

/** A file as the user ends up with it: its name and its text. */
export interface SavedFile {
  name: string;
  text: string;
}

/** The de-anonymize tab: input, result and the two unavailable states. */
export class DeanonymizeTab {
  readonly root: Locator;

  constructor(private readonly app: TavrinApp) {
    this.root = app.frame.tabContent("deanonymize");
  }

  private get t() {
    return this.app.t;
  }

  async open(): Promise<void> {
    await this.app.frame.openTab("deanonymize");
    await expect(this.root).toBeVisible();
  }

  mode(mode: "paste" | "file"): Locator {
    const label = mode === "paste" ? "deanonymize.tabPaste" : "deanonymize.tabUpload";
    return this.root.getByRole("radio", { name: this.t(label) });
  }

  pasteField(): Locator {
    return this.root.getByPlaceholder(this.t("deanonymize.pasteHint"));
  }

  restoreButton(): Locator {
    return this.root.getByRole("button", { name: this.t("deanonymize.title"), exact: true });
  }

  async expectActiveMapping(count: number): Promise<void> {
    await expect(this.root.getByText(this.t("deanonymize.activeMapping", { count }))).toBeVisible();
  }

  async restoreText(text: string): Promise<void> {
    await this.pasteField().fill(text);
    await this.restoreButton().click();
    await expect(this.restoredPane()).toBeVisible();
  }

  /** Opens a returned file through the picker: the host's dialog, or the browser's chooser. */
  async restoreFile(name: string, text: string): Promise<void> {
    await this.mode("file").click();
    const button = this.root.getByRole("button", { name: this.t("deanonymize.tabUpload"), exact: true });
    if (this.app.inHost) {
      // In the test's own output folder, which the next run empties.
      const filePath = test.info().outputPath("picked", name);
      mkdirSync(path.dirname(filePath), { recursive: true });
      writeFileSync(filePath, text);
      this.app.fakeHost.pickedFiles.push(filePath);
      await button.click();
    } else {
      const chooser = this.app.page.waitForEvent("filechooser");
      await button.click();
      await (await chooser).setFiles({ name, mimeType: "text/plain", buffer: Buffer.from(text) });
    }
    await expect(this.restoredPane()).toBeVisible();
  }

  inputPane(): Locator {
    return this.root.getByTestId("deanonymize-input-pane");
  }

  restoredPane(): Locator {
    return this.root.getByTestId("deanonymize-restored-pane");
  }

  async expectRestoredCount(count: number): Promise<void> {
    await expect(this.root.getByText(this.t("deanonymize.restoredCount", { count }))).toBeVisible();
  }

  async expectUnmatched(placeholders: string[]): Promise<void> {
    const box = this.root.getByTestId("deanonymize-unmatched");
    const heading = placeholders.length === 1 ? "deanonymize.unmatched_one" : "deanonymize.unmatched_other";
    await expect(box.getByText(this.t(heading, { count: placeholders.length }), { exact: true })).toBeVisible();
    await expect(
      box.getByText(this.t("deanonymize.unmatchedDetail", { placeholders: placeholders.join(", ") }), { exact: true }),
    ).toBeVisible();
  }

  warningLines(): Locator {
    return this.root.getByTestId("deanonymize-warnings").getByRole("paragraph");
  }

  textSaveButton(): Locator {
    return this.root.getByRole("button", { name: ".txt", exact: true });
  }

  fileSaveButton(format: string): Locator {
    return this.root.getByRole("button", { name: this.t("deanonymize.downloadRestored", { ext: format }) });
  }

  /** Clicks a save button and answers the save as the user would; gives what was saved. */
  async save(button: Locator): Promise<SavedFile> {
    if (this.app.inHost) {
      const before = this.app.fakeHost.calls("write_export_file").length;
      await this.clickAndExpectSavedNotice(button);
      const target = String(this.app.fakeHost.calls("write_export_file")[before]!.args.path);
      return { name: path.basename(target), text: readFileSync(target, "utf8") };
    }
    const download = this.app.page.waitForEvent("download");
    await this.clickAndExpectSavedNotice(button);
    const file = await download;
    return { name: file.suggestedFilename(), text: readFileSync(await file.path(), "utf8") };
  }

  /** An earlier save's notice may still be shown: one more must appear. */
  private async clickAndExpectSavedNotice(button: Locator): Promise<void> {
    const notices = this.app.toasts.toast(this.t("deanonymize.downloaded"));
    const before = await notices.count();
    await button.click();
    await expect.poll(() => notices.count()).toBeGreaterThan(before);
  }
}
