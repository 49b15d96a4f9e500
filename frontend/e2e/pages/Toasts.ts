import { expect, type Locator, type Page } from "@playwright/test";
import { pausePageTime } from "../fixtures/pageTime";

/** The page's record of the toasts it has shown (see `Toasts.record`). */
interface ToastRecord {
  tavrinShownToasts?: string[];
}

/** The toast area at the bottom right. */
export class Toasts {
  constructor(private readonly page: Page) {}

  /**
   * Has every page loaded from now on keep the text of each toast it shows.
   * A toast leaves after a few seconds of page time, and a test on a busy
   * machine may look for it only after that; what was shown stays readable.
   */
  async record(): Promise<void> {
    await this.page.addInitScript(() => {
      const shown: string[] = [];
      (window as ToastRecord).tavrinShownToasts = shown;
      new MutationObserver(() => {
        for (const toast of document.querySelectorAll("[data-sonner-toast]")) {
          const text = (toast.textContent ?? "").replace(/\s+/g, " ").trim();
          if (!shown.includes(text)) shown.push(text);
        }
      }).observe(document, { childList: true, subtree: true, characterData: true });
    });
  }

  /** The toast whose title or description holds the text. */
  toast(text: string | RegExp): Locator {
    return this.page.locator("[data-sonner-toast]").filter({ hasText: text });
  }

  /**
   * Waits until the page has shown a toast that holds the text, since it
   * loaded; the toast may have left by the time this returns.
   */
  async expectShown(text: string | RegExp): Promise<Locator> {
    // The record's whitespace is collapsed, as Playwright's text matching does.
    const wanted = typeof text === "string" ? text.replace(/\s+/g, " ").trim() : text;
    const holdsText = (shown: string) => (typeof wanted === "string" ? shown.includes(wanted) : wanted.test(shown));
    await expect
      .poll(async () => (await this.shown()).some(holdsText), { message: `a toast that holds ${String(text)}` })
      .toBe(true);
    return this.toast(text);
  }

  /**
   * Stops the page's time (its clock installed), then has `show` make the
   * page show a toast that holds the text: the toast stays on screen until
   * the test resumes the time, however long a busy machine takes before the
   * test acts on it. Sonner puts a toast on screen from a timer of its own,
   * so the time is moved on a millisecond at a time until the toast is there.
   */
  async showHeld(text: string | RegExp, show: () => Promise<void>): Promise<void> {
    await pausePageTime(this.page);
    await show();
    const toast = this.toast(text);
    await expect
      .poll(
        async () => {
          await this.page.clock.runFor(1);
          return toast.count();
        },
        { message: `a toast that holds ${String(text)}` },
      )
      .toBe(1);
  }

  async clickAction(text: string | RegExp, action: string): Promise<void> {
    await this.toast(text).getByRole("button", { name: action }).click();
  }

  async expectNone(): Promise<void> {
    await expect(this.page.locator("[data-sonner-toast]")).toHaveCount(0);
  }

  private shown(): Promise<string[]> {
    return this.page.evaluate(() => (window as ToastRecord).tavrinShownToasts ?? []);
  }
}
