import { expect, type Locator, type Page } from "@playwright/test";
import type { Tr } from "./types";

/** The screen shown instead of a blank page when a view fails. */
export class ErrorScreen {
  readonly root: Locator;

  constructor(
    page: Page,
    private readonly t: Tr,
  ) {
    this.root = page.getByTestId("error-screen");
  }

  async expectShown(): Promise<void> {
    await expect(this.root.getByRole("heading", { name: this.t("errorBoundary.title") })).toBeVisible();
    await expect(this.root.getByText(this.t("errorBoundary.hint"))).toBeVisible();
  }

  async reload(): Promise<void> {
    await this.root.getByRole("button", { name: this.t("errorBoundary.reload") }).click();
  }

  openLogsButton(): Locator {
    return this.root.getByRole("button", { name: this.t("settings.openLogs") });
  }

  contactSupportButton(): Locator {
    return this.root.getByRole("button", { name: this.t("settings.contactSupport") });
  }
}
