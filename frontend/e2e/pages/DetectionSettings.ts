import { expect, type Locator, type Page } from "@playwright/test";
import type { Tr } from "./types";

/** A section of the settings tab: the nearest section around its title. */
function section(page: Page, title: string): Locator {
  return page.getByRole("heading", { level: 3, name: title, exact: true }).locator("xpath=ancestor::section[1]");
}

/** Confirms the next question: the browser's own dialog, or the host's (which says yes unless told otherwise). */
function acceptNextConfirmation(page: Page): void {
  page.once("dialog", (dialog) => void dialog.accept());
}

/** The custom rules section of the Detection group. */
export class RulesSection {
  readonly root: Locator;
  readonly rows: Locator;
  readonly dialog: Locator;

  constructor(
    private readonly page: Page,
    private readonly t: Tr,
  ) {
    this.root = section(page, t("settings.rules.title"));
    this.rows = this.root.getByTestId("rule-row");
    this.dialog = page.getByRole("dialog", { name: t("settings.rules.addTitle") });
  }

  /** The terms of the rows, in list order. */
  terms(): Locator {
    return this.rows.locator(".tavrin-rule__term");
  }

  row(term: string): Locator {
    return this.rows.filter({ hasText: term });
  }

  button(key: string): Locator {
    return this.root.getByRole("button", { name: this.t(key), exact: true });
  }

  /** Adds a never-flag rule for any type with the dialog's defaults. */
  async addNeverFlag(term: string): Promise<void> {
    await this.button("settings.rules.add").click();
    await expect(this.dialog).toBeVisible();
    await this.dialog.getByLabel(this.t("settings.rules.term"), { exact: true }).fill(term);
    await this.dialog.getByRole("button", { name: this.t("common.save") }).click();
    await expect(this.dialog).toBeHidden();
  }

  /** Adds a never-flag pattern rule for any type with the dialog's other defaults. */
  async addNeverFlagPattern(pattern: string): Promise<void> {
    await this.button("settings.rules.add").click();
    await expect(this.dialog).toBeVisible();
    await this.dialog.getByRole("combobox", { name: this.t("settings.rules.ruleTypeLabel") }).click();
    await this.page.getByRole("option", { name: this.t("settings.rules.ruleType.regex"), exact: true }).click();
    await this.dialog.getByLabel(this.t("settings.rules.pattern"), { exact: true }).fill(pattern);
    await this.dialog.getByRole("button", { name: this.t("common.save") }).click();
    await expect(this.dialog).toBeHidden();
  }

  async delete(term: string): Promise<void> {
    acceptNextConfirmation(this.page);
    await this.row(term).getByRole("button", { name: this.t("common.delete") }).click();
    await expect(this.row(term)).toHaveCount(0);
  }

  enabledSwitch(term: string): Locator {
    return this.row(term).getByRole("switch", { name: this.t("settings.rules.enabledToggle") });
  }

  /** Chooses a CSV file for the import, as the file chooser would. */
  async importFile(name: string, content: string): Promise<void> {
    await this.root.getByTestId("rules-import-input").setInputFiles({ name, mimeType: "text/csv", buffer: Buffer.from(content) });
  }
}

/** The detection profiles section at the top of the Detection group. */
export class ProfilesSection {
  readonly root: Locator;
  readonly select: Locator;
  readonly nameDialog: Locator;

  constructor(
    private readonly page: Page,
    private readonly t: Tr,
  ) {
    this.root = section(page, t("settings.profiles.title"));
    this.select = this.root.getByRole("combobox", { name: t("settings.profiles.title") });
    this.nameDialog = page.getByRole("dialog");
  }

  async saveAsNew(name: string): Promise<void> {
    await this.root.getByRole("button", { name: this.t("settings.profiles.saveAsNew") }).click();
    await this.submitName(name);
  }

  async rename(name: string): Promise<void> {
    await this.action(this.t("settings.profiles.rename"));
    await this.submitName(name);
  }

  async deleteAnchored(): Promise<void> {
    acceptNextConfirmation(this.page);
    await this.action(this.t("common.delete"));
  }

  private async action(name: string): Promise<void> {
    await this.root.getByRole("button", { name: this.t("settings.profiles.actions") }).click();
    await this.page.getByRole("menuitem", { name, exact: true }).click();
  }

  private async submitName(name: string): Promise<void> {
    const field = this.nameDialog.getByLabel(this.t("settings.profiles.name"), { exact: true });
    await expect(field).toBeFocused();
    await field.fill(name);
    await field.press("Enter");
    await expect(this.nameDialog).toBeHidden();
  }
}

/** The Detection group of the settings tab, with the two sections of rules and profiles. */
export class DetectionSettings {
  readonly rules: RulesSection;
  readonly profiles: ProfilesSection;

  constructor(
    private readonly page: Page,
    private readonly t: Tr,
  ) {
    this.rules = new RulesSection(page, t);
    this.profiles = new ProfilesSection(page, t);
  }

  /** Opens the settings tab on the Detection group. */
  async open(): Promise<void> {
    await this.page.getByRole("tab", { name: this.t("tabs.settings"), exact: true }).click();
    const navigation = this.page.getByRole("navigation", { name: this.t("settings.title") });
    await navigation.getByRole("button", { name: this.t("settings.groupDetection") }).click();
    await expect(this.profiles.root).toBeVisible();
  }
}
