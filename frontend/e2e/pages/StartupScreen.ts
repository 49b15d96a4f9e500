import { expect, type Locator, type Page } from "@playwright/test";
import type { Tr } from "./types";

/** The start-up screen: starting, failed or died. */
export class StartupScreen {
  readonly root: Locator;

  constructor(
    page: Page,
    private readonly t: Tr,
  ) {
    this.root = page.getByTestId("startup-screen");
  }

  async expectState(state: "starting" | "failed" | "died"): Promise<void> {
    await expect(this.root).toHaveAttribute("data-state", state);
  }

  async expectStarting({ stillStartingHint }: { stillStartingHint: boolean }): Promise<void> {
    await this.expectState("starting");
    await expect(this.root.getByText(this.t("startup.starting"))).toBeVisible();
    const hint = this.root.getByText(this.t("startup.stillStarting"));
    if (stillStartingHint) await expect(hint).toBeVisible();
    else await expect(hint).toHaveCount(0);
  }

  async expectFailed(hintKey: string): Promise<void> {
    await this.expectState("failed");
    await expect(this.root.getByRole("heading", { name: this.t("startup.failedTitle") })).toBeVisible();
    await expect(this.root.getByTestId("startup-hint")).toHaveText(this.t(hintKey));
  }

  async expectDied(): Promise<void> {
    await this.expectState("died");
    await expect(this.root.getByRole("heading", { name: this.t("startup.diedTitle") })).toBeVisible();
    await expect(this.root.getByTestId("startup-hint")).toHaveText(this.t("startup.diedHint"));
  }

  async retry(): Promise<void> {
    await this.root.getByRole("button", { name: this.t("startup.retry") }).click();
  }

  async restart(): Promise<void> {
    await this.root.getByRole("button", { name: this.t("startup.restart") }).click();
  }

  openLogsButton(): Locator {
    return this.root.getByRole("button", { name: this.t("settings.openLogs") });
  }

  async contactSupport(): Promise<void> {
    await this.root.getByRole("button", { name: this.t("settings.contactSupport") }).click();
  }
}
