import { expect, type Locator, type Page } from "@playwright/test";
import type { Tr } from "./types";

export type ModelState = "done" | "error" | "downloading" | "pending";

/** The model download screen shown before the application while models are missing. */
export class ModelDownloadScreen {
  readonly root: Locator;

  constructor(
    page: Page,
    private readonly t: Tr,
  ) {
    this.root = page.getByTestId("model-download");
  }

  async expectPhase(phase: "checking" | "needsDownload" | "downloading" | "complete" | "error"): Promise<void> {
    await expect(this.root).toHaveAttribute("data-phase", phase);
  }

  model(name: string): Locator {
    return this.root.locator(`[data-testid="model-card"][data-model="${name}"]`);
  }

  async expectModel(name: string, state: ModelState): Promise<void> {
    await expect(this.model(name)).toHaveAttribute("data-state", state);
  }

  async modelNames(): Promise<string[]> {
    return this.root.getByTestId("model-card").evaluateAll((cards) => cards.map((c) => (c as HTMLElement).dataset.model ?? ""));
  }

  error(): Locator {
    return this.root.getByTestId("model-download-error");
  }

  overall(): Locator {
    return this.root.getByTestId("model-download-overall");
  }

  async download(): Promise<void> {
    await this.root.getByRole("button", { name: this.t("onboarding.downloadButton") }).click();
  }

  async cancel(): Promise<void> {
    await this.root.getByRole("button", { name: this.t("onboarding.cancelDownload") }).click();
  }

  async retry(): Promise<void> {
    await this.root.getByRole("button", { name: this.t("onboarding.retryDownload") }).click();
  }

  async skip(): Promise<void> {
    await this.root.getByRole("button", { name: this.t("onboarding.skipForNow") }).click();
  }
}
