import { expect, type Locator, type Page } from "@playwright/test";

/** The toast area at the bottom right. */
export class Toasts {
  constructor(private readonly page: Page) {}

  /** The toast whose title or description holds the text. */
  toast(text: string | RegExp): Locator {
    return this.page.locator("[data-sonner-toast]").filter({ hasText: text });
  }

  async expectShown(text: string | RegExp): Promise<Locator> {
    const toast = this.toast(text);
    await expect(toast).toBeVisible();
    return toast;
  }

  async clickAction(text: string | RegExp, action: string): Promise<void> {
    await this.toast(text).getByRole("button", { name: action }).click();
  }

  async expectNone(): Promise<void> {
    await expect(this.page.locator("[data-sonner-toast]")).toHaveCount(0);
  }
}
