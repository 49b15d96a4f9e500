import { expect, type Locator } from "@playwright/test";
import type { TavrinApp } from "../fixtures/app";
import { translate, type Language } from "../fixtures/translations";

export type SettingsGroup = "general" | "detection" | "privacy";

const GROUP_LABELS: Record<SettingsGroup, string> = {
  general: "settings.groupGeneral",
  detection: "settings.groupDetection",
  privacy: "settings.groupPrivacy",
};

/**
 * The settings tab. Its texts are read in `language`, the test's language
 * unless the test switched the interface to the other one.
 */
export class SettingsTab {
  readonly root: Locator;
  language: Language;

  constructor(private readonly app: TavrinApp) {
    this.root = app.frame.tabContent("settings");
    this.language = app.language;
  }

  t(key: string, values?: Record<string, string | number>): string {
    return translate(this.language, key, values);
  }

  async open(group: SettingsGroup = "general"): Promise<void> {
    await this.app.frame.tab("settings").click();
    await expect(this.root).toBeVisible();
    await this.openGroup(group);
  }

  async openGroup(group: SettingsGroup): Promise<void> {
    const button = this.navigation().getByRole("button", { name: this.t(GROUP_LABELS[group]) });
    await button.click();
    await expect(button).toHaveAttribute("aria-current", "true");
  }

  navigation(): Locator {
    return this.root.getByRole("navigation", { name: this.t("settings.title") });
  }

  select(titleKey: string): Locator {
    return this.root.getByRole("combobox", { name: this.t(titleKey) });
  }

  /** Chooses an option, by its shown text, in the select named by the section title. */
  async choose(titleKey: string, option: string): Promise<void> {
    await this.select(titleKey).click();
    await this.app.page.getByRole("option", { name: option, exact: true }).click();
  }

  /** Switches the interface language; the tab's texts follow once it is saved. */
  async chooseLanguage(language: Language): Promise<void> {
    await this.choose("settings.language", language === "de" ? "Deutsch" : "English");
    this.language = language;
  }

  legalLink(key: "settings.legalTerms" | "settings.legalPrivacy" | "settings.legalImprint"): Locator {
    return this.root.getByRole("button", { name: this.t(key), exact: true });
  }

  async openWhatsNew(): Promise<Locator> {
    await this.root.getByRole("button", { name: this.t("settings.whatsNew") }).click();
    const dialog = this.app.page.getByRole("dialog", { name: this.t("settings.whatsNew") });
    await expect(dialog).toBeVisible();
    return dialog;
  }

  sensitivitySlider(): Locator {
    return this.root.getByRole("slider", { name: this.t("settings.defaultSensitivity") });
  }

  sensitivityLabel(): Locator {
    return this.root.getByTestId("default-sensitivity-label");
  }

  piiType(type: string): Locator {
    return this.root.getByRole("checkbox", { name: this.t(`piiTypes.${type}`), exact: true });
  }

  button(key: string): Locator {
    return this.root.getByRole("button", { name: this.t(key), exact: true });
  }

  integrationSwitch(): Locator {
    return this.root.getByRole("switch", { name: this.t("settings.integrations.toggle") });
  }

  text(key: string): Locator {
    return this.root.getByText(this.t(key), { exact: true });
  }
}
