import { expect, type Locator } from "@playwright/test";
import type { TavrinApp } from "../fixtures/app";
import { SettingsTab } from "./SettingsTab";

/** The data & security section of the settings' privacy group, and the move-machine guide. */
export class DataSecurity {
  readonly settings: SettingsTab;
  readonly banner: Locator;
  /** The section's note that the system credential store does not answer. */
  readonly credentialStoreBanner: Locator;
  readonly guide: Locator;

  constructor(private readonly app: TavrinApp) {
    this.settings = new SettingsTab(app);
    this.banner = app.page.getByTestId("recovery-banner");
    this.credentialStoreBanner = app.page.getByTestId("credential-store-banner");
    this.guide = app.page.getByTestId("move-machine-dialog");
  }

  async open(): Promise<void> {
    await this.settings.open("privacy");
  }

  button(key: string): Locator {
    return this.settings.button(key);
  }

  /** Backs the key up through the section and answers the saved file's text. */
  async backUpKey(): Promise<string> {
    const saved = await this.app.savedFile("tavrin-encryption-key.txt", () => this.button("settings.backupKey").click());
    await this.app.toasts.expectShown(this.app.t("settings.keyBackedUp"));
    return saved;
  }

  guideButton(key: string): Locator {
    return this.guide.getByRole("button", { name: this.app.t(key), exact: true });
  }

  guideKeyInput(): Locator {
    return this.guide.getByRole("textbox", { name: this.app.t("settings.restoreKey") });
  }

  /** Pastes a key into the guide's restore step and sends it. */
  async restoreInGuide(key: string): Promise<void> {
    await this.guideKeyInput().fill(key);
    await this.guideButton("settings.restore").click();
  }

  async expectGuideTitle(key: string): Promise<void> {
    await expect(this.guide.getByRole("heading", { name: this.app.t(key) })).toBeVisible();
  }
}
