import { expect, type Locator, type Page } from "@playwright/test";
import type { Tr } from "./types";

/** The anonymize tab's start view: paste area, file button, drop zone, sample. */
export class StartView {
  readonly root: Locator;
  readonly pasteField: Locator;
  readonly dropZone: Locator;

  constructor(
    private readonly page: Page,
    private readonly t: Tr,
  ) {
    this.root = page.getByTestId("start-view");
    this.pasteField = page.getByTestId("paste-field");
    this.dropZone = this.root.getByTestId("drop-zone");
  }

  loadTextButton(): Locator {
    return this.root.getByRole("button", { name: this.t("upload.loadText") });
  }

  openFileButton(): Locator {
    return this.root.getByRole("button", { name: this.t("upload.uploadButton") });
  }

  sampleButton(): Locator {
    return this.root.getByRole("button", { name: this.t("upload.trySample") });
  }

  errorLine(): Locator {
    return this.page.getByTestId("start-error");
  }

  async expectShown(): Promise<void> {
    await expect(this.root.getByRole("heading", { name: this.t("upload.title") })).toBeVisible();
  }

  async paste(text: string): Promise<void> {
    await this.pasteField.fill(text);
    await this.loadTextButton().click();
  }

  /** Drops a file made in the page onto the drop zone, as a browser drag from the desktop would. */
  async dropFile(name: string, content: string, type: string): Promise<void> {
    const dataTransfer = await this.page.evaluateHandle(
      ({ fileName, text, mime }) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([text], fileName, { type: mime }));
        return transfer;
      },
      { fileName: name, text: content, mime: type },
    );
    await this.dropZone.dispatchEvent("dragover", { dataTransfer });
    await this.dropZone.dispatchEvent("drop", { dataTransfer });
  }
}

/** The open document: header, stage line, marks. */
export class DocumentViewer {
  readonly root: Locator;
  readonly marks: Locator;
  readonly stageLine: Locator;
  readonly text: Locator;

  constructor(
    page: Page,
    private readonly t: Tr,
  ) {
    this.root = page.getByTestId("document-viewer");
    this.marks = this.root.locator("mark.tavrin-highlight");
    this.stageLine = this.root.getByTestId("stage-line");
    this.text = this.root.getByTestId("document-text");
  }

  button(key: string): Locator {
    return this.root.getByRole("button", { name: this.t(key), exact: true });
  }

  detectButton(): Locator {
    return this.button("detection.detectPii");
  }

  async expectMode(mode: "plain" | "review" | "result"): Promise<void> {
    await expect(this.root).toHaveAttribute("data-mode", mode);
  }

  async expectDocument(name: string): Promise<void> {
    await expect(this.root.getByText(name, { exact: true })).toBeVisible();
  }
}

/** The current project's document list at the left. */
export class DocumentList {
  readonly root: Locator;
  readonly rows: Locator;

  constructor(
    private readonly page: Page,
    private readonly t: Tr,
  ) {
    this.root = page.getByTestId("document-list");
    this.rows = this.root.getByTestId("document-row");
  }

  row(name: string): Locator {
    return this.rows.filter({ hasText: name });
  }

  /** Clicks the row itself; `force` clicks a row that says it cannot be opened. */
  async open(name: string, { force = false } = {}): Promise<void> {
    await this.row(name).getByRole("button").first().click({ force });
  }

  async delete(name: string): Promise<void> {
    await this.row(name).getByRole("button", { name: this.t("common.delete") }).click();
    const dialog = this.page.getByRole("alertdialog");
    await expect(dialog.getByText(this.t("documents.deleteConfirm", { name }))).toBeVisible();
    await dialog.getByRole("button", { name: this.t("common.delete") }).click();
  }

  async purge(name: string): Promise<void> {
    await this.row(name).getByRole("button", { name: this.t("documents.purgeButton") }).click();
    const dialog = this.page.getByRole("alertdialog");
    await expect(dialog.getByText(this.t("documents.purgeConfirm", { name }))).toBeVisible();
    await dialog.getByRole("button", { name: this.t("documents.purge") }).click();
  }

  newDocumentButton(): Locator {
    return this.root.getByRole("button", { name: this.t("documents.newDocument") });
  }
}

/** The header's project control. */
export class ProjectSwitcher {
  readonly menuButton: Locator;
  readonly newProjectButton: Locator;

  constructor(
    private readonly page: Page,
    private readonly t: Tr,
  ) {
    this.menuButton = page.getByTestId("project-switcher");
    this.newProjectButton = page.getByTestId("project-new");
  }

  async choose(projectName: string): Promise<void> {
    await this.menuButton.click();
    await expect(this.page.getByRole("menu").getByText(this.t("projects.switchProject"))).toBeVisible();
    await this.page.getByRole("menuitem").filter({ hasText: projectName }).click();
  }
}

/** The anonymize tab. */
export class Workspace {
  readonly start: StartView;
  readonly viewer: DocumentViewer;
  readonly documents: DocumentList;
  readonly projects: ProjectSwitcher;
  readonly journey: Locator;

  constructor(page: Page, t: Tr) {
    this.start = new StartView(page, t);
    this.viewer = new DocumentViewer(page, t);
    this.documents = new DocumentList(page, t);
    this.projects = new ProjectSwitcher(page, t);
    this.journey = page.getByTestId("journey-strip");
  }
}
