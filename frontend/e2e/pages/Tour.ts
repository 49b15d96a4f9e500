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

  /** Waits until the step's element lies wholly inside the viewport, to within half a pixel. */
  async expectAnchorOnScreen(anchor: string): Promise<void> {
    const viewport = this.page.viewportSize()!;
    await expect
      .poll(async () => {
        const box = await this.anchorBox(anchor);
        if (!box) return "missing";
        const inside =
          box.y > -0.5 && box.x > -0.5 && box.y + box.height < viewport.height + 0.5 && box.x + box.width < viewport.width + 0.5;
        return inside ? "inside" : `at ${Math.round(box.x)},${Math.round(box.y)} size ${Math.round(box.width)}×${Math.round(box.height)}`;
      }, `${anchor} inside the ${viewport.width}×${viewport.height} viewport`)
      .toBe("inside");
  }

  /**
   * Drags a file from outside the page to the middle of the spotlight and
   * lets it go there, on whatever element a real drag would meet. Answers
   * whether the page refused it (a drag that nothing refuses is opened by
   * the browser in place of the page).
   */
  async dropFileOnSpotlight(name: string, content: string): Promise<boolean> {
    const box = (await this.spotlight.boundingBox())!;
    return this.page.evaluate(
      ({ x, y, fileName, text }) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([text], fileName, { type: "text/plain" }));
        const target = document.elementFromPoint(x, y)!;
        const fire = (type: string) =>
          target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, dataTransfer: transfer }));
        fire("dragenter");
        const overRefused = !fire("dragover") && transfer.dropEffect === "none";
        const dropTaken = !fire("drop");
        return overRefused && dropTaken;
      },
      { x: box.x + box.width / 2, y: box.y + box.height / 2, fileName: name, text: content },
    );
  }

  /**
   * Runs the current step's action, ends the tour with Escape and starts it
   * again with `restart` (the help button), all within one task of the
   * page, so that the new tour is under way while the ended tour's action
   * still plays, however busy the machine is.
   */
  async runEndAndRestart(restart: Locator): Promise<void> {
    await restart.evaluate((button) => {
      const press = (key: string) =>
        (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
      press("ArrowRight");
      press("Escape");
      (button as HTMLElement).click();
    });
  }

  /**
   * The steps the overlay shows while `ms` milliseconds of the page's time
   * are played, each change noted as it happens ("closed" without a tour),
   * starting with the current one. The page's clock must stand paused
   * (`pausePageTime`): every timer due within those milliseconds runs,
   * however busy the machine is.
   */
  async stepsShownWhilePlaying(ms: number): Promise<string[]> {
    type Noting = { seen: string[]; note: () => void; observer: MutationObserver };
    const noting = await this.page.evaluateHandle<Noting>(() => {
      const seen: string[] = [];
      const note = () => {
        const step = document.querySelector('[data-testid="tour-overlay"]')?.getAttribute("data-tour-step") ?? "closed";
        if (seen.at(-1) !== step) seen.push(step);
      };
      note();
      const observer = new MutationObserver(note);
      observer.observe(document.body, { subtree: true, childList: true, attributeFilter: ["data-tour-step"] });
      return { seen, note, observer };
    });
    await this.page.clock.runFor(ms);
    return noting.evaluate(({ seen, note, observer }) => {
      note();
      observer.disconnect();
      return seen;
    });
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
