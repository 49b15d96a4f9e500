import { expect, type Locator, type Page } from "@playwright/test";
import type { Tr } from "./types";

/** The guided tour's overlay: spotlight, card and the illustration's lightbox. */
export class Tour {
  readonly overlay: Locator;
  readonly card: Locator;
  readonly spotlight: Locator;
  readonly primary: Locator;
  readonly skip: Locator;
  readonly lightbox: Locator;

  constructor(
    private readonly page: Page,
    private readonly t: Tr,
  ) {
    this.overlay = page.getByTestId("tour-overlay");
    this.card = this.overlay.locator(".tour-card");
    this.spotlight = this.overlay.locator(".tour-spotlight");
    this.primary = page.getByTestId("tour-primary");
    this.skip = page.getByTestId("tour-skip");
    this.lightbox = page.getByTestId("tour-paper-lightbox");
  }

  async expectStep(id: string, step: number): Promise<void> {
    await expect(this.overlay).toHaveAttribute("data-tour-step", id);
    await expect(this.card.getByRole("heading", { level: 2 })).toHaveText(this.t(`tour.steps.${id}.title`));
    await expect(this.card).toContainText(this.t("tour.ui.progress", { step, total: 18 }));
  }

  async expectClosed(): Promise<void> {
    await expect(this.overlay).toHaveCount(0);
  }

  async press(key: string): Promise<void> {
    await this.page.keyboard.press(key);
  }

  /** The rectangle of the first element carrying a `data-tour` value. */
  async anchorBox(anchor: string) {
    return this.page.locator(`[data-tour="${anchor}"]`).first().boundingBox();
  }

  /** Opens the illustration's larger view by keyboard: Tab to its button, then Enter. */
  async openLightboxByKeyboard(): Promise<void> {
    const expand = this.card.getByRole("button", { name: this.t("tour.paper.expand") });
    for (let i = 0; i < 10 && !(await expand.evaluate((b) => b === document.activeElement)); i += 1) {
      await this.press("Tab");
    }
    await this.press("Enter");
    await expect(this.lightbox).toBeVisible();
  }
}
