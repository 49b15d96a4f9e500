import { expect, type Locator, type Page } from "@playwright/test";
import type { Tr } from "./types";

/** What Copy for LLM puts in front of the anonymized text, as the user gets it. */
export const LLM_INSTRUCTION_PREFIX =
  "IMPORTANT: The following text contains anonymized placeholders (e.g. [PERSON_1], [EMAIL_1], [ADDRESS_1]). " +
  "You MUST preserve these placeholders exactly as written in your response. " +
  "Do not attempt to guess or replace them with real data.\n\n---\n\n";

/** Review mode's anonymize bar, result mode's text and export row, and the mapping panel. */
export class ResultView {
  readonly anonymizeBar: Locator;
  readonly root: Locator;
  readonly text: Locator;
  readonly placeholders: Locator;
  readonly exportRow: Locator;
  readonly mapping: Locator;
  readonly mappingRows: Locator;
  readonly renamePending: Locator;

  constructor(
    private readonly page: Page,
    private readonly t: Tr,
  ) {
    this.anonymizeBar = page.getByTestId("anonymize-bar");
    this.root = page.getByTestId("anonymized-result");
    this.text = page.getByTestId("anonymized-text");
    this.placeholders = this.text.locator("mark");
    this.exportRow = page.getByTestId("export-actions");
    this.mapping = page.getByTestId("mapping-panel");
    this.mappingRows = this.mapping.getByTestId("mapping-row");
    this.renamePending = page.getByTestId("mapping-rename-pending");
  }

  async anonymize(): Promise<void> {
    await this.anonymizeBar.getByRole("button", { name: this.t("anonymize.anonymize") }).click();
    await expect(this.root).toBeVisible();
  }

  button(key: string): Locator {
    return this.root.getByRole("button", { name: this.t(key), exact: true });
  }

  formatButton(format: string): Locator {
    return this.exportRow.getByRole("button", { name: `.${format}`, exact: true });
  }

  row(placeholder: string): Locator {
    return this.mapping.locator(`[data-testid="mapping-row"][data-placeholder="${placeholder}"]`);
  }

  /** Renames the label of a row's placeholder through its edit form. */
  async rename(placeholder: string, label: string): Promise<void> {
    const row = this.row(placeholder);
    await row.locator("button").last().click();
    await row.getByRole("textbox").fill(label);
    await row.getByRole("textbox").press("Enter");
    await expect(row.getByRole("textbox")).toHaveCount(0);
  }

  async exportMapping(formatKey: "exportMapping.json" | "exportMapping.csv"): Promise<void> {
    await this.mapping.getByTestId("mapping-export").click();
    await this.page.getByRole("menuitem", { name: this.t(formatKey) }).click();
  }

  unverifiedDialog(): Locator {
    return this.page.getByRole("alertdialog");
  }
}
