import { expect, type Locator, type Page } from "@playwright/test";
import type { Tr } from "./types";

export type Tab = "anonymize" | "deanonymize" | "settings";

/** The application frame: header and the three tabs. */
export class AppFrame {
  readonly header: Locator;

  constructor(
    private readonly page: Page,
    private readonly t: Tr,
  ) {
    this.header = page.locator("header");
  }

  tab(tab: Tab): Locator {
    return this.page.getByRole("tab", { name: this.t(`tabs.${tab}`), exact: true });
  }

  async expectShown(): Promise<void> {
    await expect(this.header.getByRole("heading", { level: 1, name: "Tavrin" })).toBeVisible();
    await expect(this.tab("anonymize")).toBeVisible();
  }

  async expectVersion(version: string): Promise<void> {
    await expect(this.page.getByTestId("app-version")).toHaveText(`v${version}`);
  }

  async openTab(tab: Tab): Promise<void> {
    await this.tab(tab).click();
    await expect(this.tab(tab)).toHaveAttribute("aria-selected", "true");
  }

  /** The content of the tab shown; only the active tab's content exists. */
  tabContent(tab: Tab): Locator {
    const ids: Record<Tab, string> = {
      anonymize: "anonymize-workspace",
      deanonymize: "deanonymize-tab",
      settings: "settings-tab",
    };
    return this.page.getByTestId(ids[tab]);
  }

  async chooseTheme(theme: "system" | "light" | "dark"): Promise<void> {
    await this.header.getByRole("button", { name: this.t("settings.themeToggleLabel") }).click();
    const label = { system: "settings.themeSystem", light: "settings.themeLight", dark: "settings.themeDark" }[theme];
    await this.page.getByRole("menuitemradio", { name: this.t(label) }).click();
  }

  helpButton(): Locator {
    return this.header.getByRole("button", { name: this.t("tour.ui.helpButton") });
  }
}
