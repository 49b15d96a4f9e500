import { expect, type Locator, type Page } from "@playwright/test";
import type { Tr } from "./types";

/** The batch button of the start view and the batch bar above the main area. */
export class BatchView {
  readonly button: Locator;
  readonly panel: Locator;
  readonly status: Locator;
  readonly current: Locator;
  readonly skipped: Locator;
  readonly haltReason: Locator;
  readonly resumeBar: Locator;

  constructor(
    private readonly page: Page,
    private readonly t: Tr,
  ) {
    this.button = page.getByTestId("batch-button");
    this.panel = page.getByTestId("batch-panel");
    this.status = page.getByTestId("batch-status");
    this.current = page.getByTestId("batch-current");
    this.skipped = page.getByTestId("batch-skipped");
    this.haltReason = page.getByTestId("batch-halt-reason");
    this.resumeBar = page.getByTestId("batch-resume");
  }

  /** Opens the button's menu and takes one of its two entries. */
  async choose(entry: "files" | "folder"): Promise<void> {
    await this.button.click();
    await this.page.getByTestId(entry === "files" ? "batch-pick-files" : "batch-pick-folder").click();
  }

  /** A whole batch uploads and detects several documents: its phases get more time than one step. */
  async expectPhase(phase: string): Promise<void> {
    await expect(this.panel).toHaveAttribute("data-phase", phase, { timeout: 20_000 });
  }

  continueButton(): Locator {
    return this.resumeBar.getByRole("button", { name: this.t("batch.resume") });
  }

  dismissButton(): Locator {
    return this.page.getByTestId("batch-dismiss");
  }
}
