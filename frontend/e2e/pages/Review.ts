import { expect, type Locator, type Page } from "@playwright/test";
import type { Tr } from "./types";

/** The review tools of the open document: toolbar, panel, popover, find bar, manual-mark popup. */
export class Review {
  readonly toolbar: Locator;
  readonly panel: Locator;
  readonly body: Locator;
  readonly popover: Locator;
  readonly searchBar: Locator;
  readonly manualMark: Locator;

  constructor(
    private readonly page: Page,
    private readonly t: Tr,
  ) {
    this.toolbar = page.getByTestId("review-toolbar");
    this.panel = page.getByTestId("review-panel");
    this.body = page.getByTestId("document-body");
    this.popover = page.getByTestId("detection-popover");
    this.searchBar = page.getByTestId("search-bar");
    this.manualMark = page.getByTestId("manual-mark-popup");
  }

  /** The mark of a finding by its text (the first one drawn). */
  mark(text: string): Locator {
    return this.body.locator("mark.tavrin-highlight").filter({ hasText: text }).first();
  }

  statusCounts(): Locator {
    return this.toolbar.getByTestId("status-counts");
  }

  async acceptAll(pending: number): Promise<void> {
    await this.toolbar.getByRole("button", { name: this.t("review.accept") }).click();
    await this.page.getByRole("menuitem", { name: this.t("review.acceptAll", { count: pending }) }).click();
  }

  /** Moves the sensitivity slider by keyboard steps of 0.05. */
  async moveSlider(steps: number): Promise<void> {
    const thumb = this.toolbar.getByRole("slider", { name: this.t("review.confidenceThreshold") });
    await thumb.focus();
    for (let i = 0; i < Math.abs(steps); i += 1) await thumb.press(steps > 0 ? "ArrowRight" : "ArrowLeft");
  }

  async toggleType(typeKey: string): Promise<void> {
    await this.toolbar.getByRole("button", { name: this.t("review.types") }).click();
    await this.page.getByRole("menuitemcheckbox", { name: this.t(`piiTypes.${typeKey}`) }).click();
    await this.page.keyboard.press("Escape");
  }

  async reclassify(markText: string, typeKey: string): Promise<void> {
    await this.mark(markText).click();
    await expect(this.popover).toBeVisible();
    await this.popover.getByRole("button", { name: this.t("review.reclassify") }).click();
    await this.page.getByTestId("type-picker").getByRole("menuitem", { name: this.t(`piiTypes.${typeKey}`), exact: true }).click();
  }

  clusterCard(text: string): Locator {
    return this.panel.getByTestId("cluster-card").filter({ hasText: text });
  }

  async openSearch(): Promise<void> {
    await this.body.click({ position: { x: 2, y: 2 } });
    await this.page.keyboard.press("Control+f");
    await expect(this.searchBar).toBeVisible();
  }

  searchField(): Locator {
    return this.searchBar.getByRole("textbox", { name: this.t("search.placeholder") });
  }

  searchStatus(): Locator {
    return this.searchBar.getByTestId("search-status");
  }

  /** The drawn line of the text that reads exactly so. */
  line(lineText: string): Locator {
    return this.body.locator("[data-paragraph-index]").filter({ hasText: new RegExp(`^${lineText.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`) });
  }

  /** Selects characters of one line of the text with the mouse's end event, as a user's drag does. */
  async selectInLine(lineText: string, from: number, to: number): Promise<void> {
    await this.body.evaluate(
      (root, { line, start, end }) => {
        const paragraph = [...root.querySelectorAll("[data-paragraph-index]")].find((p) => p.textContent === line);
        const node = paragraph?.firstChild;
        if (!node) throw new Error(`line not found: ${line}`);
        const range = document.createRange();
        range.setStart(node, start);
        range.setEnd(node, end);
        const selection = window.getSelection()!;
        selection.removeAllRanges();
        selection.addRange(range);
        root.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
      },
      { line: lineText, start: from, end: to },
    );
  }
}
