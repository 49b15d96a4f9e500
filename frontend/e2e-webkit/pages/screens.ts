// The screens the WebKitGTK journeys walk, found the way the Playwright page
// objects find them (test ids, roles and the catalogue's texts), written for
// WebDriver.
import { Key } from "selenium-webdriver";
import type { Tr } from "../../e2e/pages/types";
import type { Locator } from "../fixtures/locator";
import type { WebKitBrowser } from "../fixtures/webkitBrowser";

export type Tab = "anonymize" | "deanonymize" | "settings";

/** The header and the three tabs. */
export class Frame {
  constructor(
    private readonly browser: WebKitBrowser,
    private readonly t: Tr,
  ) {}

  tab(tab: Tab, t: Tr = this.t): Locator {
    return this.browser.locator({ role: "tab", name: t(`tabs.${tab}`) });
  }

  async expectShown(timeoutMs?: number): Promise<void> {
    await this.browser.locator({ css: "header h1", text: "Tavrin" }).expectVisible(timeoutMs);
    await this.tab("anonymize").expectVisible();
  }

  async openTab(tab: Tab, t: Tr = this.t): Promise<void> {
    await this.tab(tab, t).click();
    await this.tab(tab, t).expectAttribute("aria-selected", "true");
  }

  async chooseTheme(theme: "light" | "dark"): Promise<void> {
    await this.browser.locator({ css: "header button", name: this.t("settings.themeToggleLabel") }).click();
    const label = theme === "dark" ? "settings.themeDark" : "settings.themeLight";
    await this.browser.locator({ role: "menuitemradio", name: this.t(label) }).click();
  }
}

/** The anonymize tab: start view, the open document and its review tools. */
export class Workspace {
  readonly pasteField: Locator;
  readonly viewer: Locator;
  readonly body: Locator;
  readonly marks: Locator;
  readonly searchBar: Locator;
  readonly searchStatus: Locator;
  readonly manualMark: Locator;

  constructor(
    private readonly browser: WebKitBrowser,
    private readonly t: Tr,
  ) {
    this.pasteField = browser.locator({ testId: "paste-field" });
    this.viewer = browser.locator({ testId: "document-viewer" });
    this.body = browser.locator({ testId: "document-body" });
    this.marks = browser.locator({ css: '[data-testid="document-viewer"] mark.tavrin-highlight' });
    this.searchBar = browser.locator({ testId: "search-bar" });
    this.searchStatus = browser.locator({ testId: "search-status" });
    this.manualMark = browser.locator({ testId: "manual-mark-popup" });
  }

  async paste(text: string): Promise<void> {
    await this.browser.fill(this.pasteField, text);
    await this.browser.locator({ within: { testId: "start-view" }, role: "button", name: this.t("upload.loadText") }).click();
    await this.viewer.expectAttribute("data-mode", "plain");
  }

  viewerButton(key: string): Locator {
    return this.viewer.locator({ role: "button", name: this.t(key) });
  }

  /** Runs a detection and waits until it has finished. */
  async detect(): Promise<void> {
    await this.viewerButton("detection.detectPii").click();
    await this.viewerButton("detection.reDetect").expectVisible(30_000);
  }

  /** The mark of a finding by its text. */
  mark(text: string): Locator {
    return this.body.locator({ css: "mark.tavrin-highlight", text });
  }

  /** The drawn line that reads exactly so. */
  line(text: string): Locator {
    return this.body.locator({ css: "[data-paragraph-index]", name: text });
  }

  async openSearch(): Promise<void> {
    await this.body.click();
    await this.browser.press(Key.CONTROL, "f");
    await this.searchBar.expectVisible();
  }

  searchField(): Locator {
    return this.searchBar.locator({ role: "textbox", name: this.t("search.placeholder") });
  }

  /** How many ranges the search's two CSS highlights hold; -1 for one not registered. */
  async highlightSizes(): Promise<[number, number]> {
    return this.browser.evaluate(
      `return [CSS.highlights.get("tavrin-search")?.size ?? -1, CSS.highlights.get("tavrin-search-current")?.size ?? -1]`,
    );
  }

  /** Selects characters of one drawn line and ends it with the mouse's event, as a user's drag does. */
  async selectInLine(lineText: string, from: number, to: number): Promise<void> {
    await this.body.evaluate(
      `const [root, line, start, end] = arguments;
       const paragraph = [...root.querySelectorAll("[data-paragraph-index]")].find((p) => p.textContent === line);
       const range = document.createRange();
       range.setStart(paragraph.firstChild, start);
       range.setEnd(paragraph.firstChild, end);
       const selection = window.getSelection();
       selection.removeAllRanges();
       selection.addRange(range);
       root.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));`,
      lineText,
      from,
      to,
    );
  }
}

/** Result mode: the anonymize bar, the anonymized text, its export row and the mapping panel. */
export class Result {
  readonly root: Locator;
  readonly text: Locator;
  readonly mappingRows: Locator;

  constructor(
    private readonly browser: WebKitBrowser,
    private readonly t: Tr,
  ) {
    this.root = browser.locator({ testId: "anonymized-result" });
    this.text = browser.locator({ testId: "anonymized-text" });
    this.mappingRows = browser.locator({ css: '[data-testid="mapping-panel"] [data-testid="mapping-row"]' });
  }

  async anonymize(): Promise<void> {
    await this.browser.locator({ within: { testId: "anonymize-bar" }, role: "button", name: this.t("anonymize.anonymize") }).click();
    await this.root.expectVisible(30_000);
  }

  copyForLlmButton(): Locator {
    return this.browser.locator({ within: { testId: "export-actions" }, role: "button", name: this.t("anonymize.copyForLlm") });
  }

  /** Placeholder by original value, as the mapping panel lists them. */
  async placeholders(): Promise<Map<string, string>> {
    const rows = await this.browser.evaluate<Array<[string, string]>>(
      `return [...document.querySelectorAll('[data-testid="mapping-panel"] [data-testid="mapping-row"]')].map((row) => [
         row.querySelector(".tavrin-mapping-row__value").textContent.replace(/^← /, ""),
         row.getAttribute("data-placeholder"),
       ])`,
    );
    return new Map(rows);
  }
}

/** The de-anonymize tab. */
export class Deanonymize {
  readonly root: Locator;

  constructor(
    private readonly browser: WebKitBrowser,
    private readonly t: Tr,
  ) {
    this.root = browser.locator({ testId: "deanonymize-tab" });
  }

  pasteField(): Locator {
    return this.root.locator({ role: "textbox", name: this.t("deanonymize.pasteHint") });
  }

  async restoreText(text: string): Promise<void> {
    await this.browser.fill(this.pasteField(), text);
    await this.root.locator({ role: "button", name: this.t("deanonymize.title") }).click();
    await this.restoredPane().expectVisible(30_000);
  }

  restoredPane(): Locator {
    return this.browser.locator({ testId: "deanonymize-restored-pane" });
  }

  text(key: string, values?: Record<string, string | number>): Locator {
    return this.root.locator({ css: "*", name: this.t(key, values) });
  }

  unmatched(): Locator {
    return this.browser.locator({ testId: "deanonymize-unmatched" });
  }
}

/** The settings tab; its texts are read in the language it shows. */
export class Settings {
  readonly root: Locator;

  constructor(private readonly browser: WebKitBrowser) {
    this.root = browser.locator({ testId: "settings-tab" });
  }

  languageSelect(t: Tr): Locator {
    return this.root.locator({ role: "combobox", name: t("settings.language") });
  }

  async chooseLanguage(t: Tr, option: "English" | "Deutsch"): Promise<void> {
    await this.languageSelect(t).click();
    await this.browser.locator({ role: "option", name: option }).click();
  }

  heading(t: Tr): Locator {
    return this.root.locator({ role: "heading", name: t("settings.title") });
  }
}

/** The guided tour's overlay. */
export class Tour {
  readonly overlay: Locator;
  readonly card: Locator;
  readonly spotlight: Locator;
  readonly primary: Locator;

  constructor(
    browser: WebKitBrowser,
    private readonly t: Tr,
  ) {
    this.overlay = browser.locator({ testId: "tour-overlay" });
    this.card = browser.locator({ css: '[data-testid="tour-overlay"] .tour-card' });
    this.spotlight = browser.locator({ css: '[data-testid="tour-overlay"] .tour-spotlight' });
    this.primary = browser.locator({ testId: "tour-primary" });
  }

  async expectStep(id: string, step: number, total: number): Promise<void> {
    await this.overlay.expectAttribute("data-tour-step", id);
    await this.card.locator({ css: "h2" }).expectText(this.t(`tour.steps.${id}.title`));
    await this.card.expectTextContaining(this.t("tour.ui.progress", { step, total }));
  }
}

/** The toast area. */
export class Toasts {
  constructor(private readonly browser: WebKitBrowser) {}

  toast(text: string): Locator {
    return this.browser.locator({ css: "[data-sonner-toast]", text });
  }

  async expectShown(text: string): Promise<void> {
    await this.toast(text).expectVisible();
  }

  async clickAction(text: string, action: string): Promise<void> {
    await this.toast(text).locator({ role: "button", name: action }).click();
  }
}
