import { expect, test } from "../fixtures/test";
import { DetectionSettings } from "../pages/DetectionSettings";

test.describe("detection profiles", () => {
  test.describe.configure({ timeout: 120_000 });

  test("applying the Legal preset in the toolbar switches rules off, and the settings follow", async ({ app, backend }) => {
    await backend.createRule("Kanzlei Weber");
    const settings = new DetectionSettings(app.page, app.t);
    const legal = app.t("presets.legal.name");
    await app.openReady();
    await app.workspace.start.paste("Dear Anna Schmidt,\nplease write to anna@example.org.");
    await app.workspace.viewer.detectButton().click();
    const toolbarSelect = app.page.getByRole("combobox", { name: app.t("toolbar.profileSelect") });
    await expect(toolbarSelect).toHaveText(app.t("settings.profiles.customSetup"));
    await toolbarSelect.click();
    await app.page.getByRole("option", { name: legal, exact: true }).click();
    await app.toasts.expectShown(app.t("settings.profiles.applied", { name: legal }));
    await app.toasts.expectShown(app.t("settings.profiles.presetRulesDisabled", { count: 1 }));
    await expect(toolbarSelect).toHaveText(legal);

    await settings.open();
    await expect(settings.profiles.select).toHaveText(legal);
    await expect(settings.rules.enabledSwitch("Kanzlei Weber")).not.toBeChecked();
    const stored = await backend.settings();
    expect((stored.default_pii_types as string[]).length).toBe(19);
  });

  test("saves the current setup as a profile, renames it and deletes it", async ({ app }) => {
    const settings = new DetectionSettings(app.page, app.t);
    const { profiles } = settings;
    await app.openReady();
    await settings.open();
    await expect(profiles.select).toHaveText(app.t("settings.profiles.customSetup"));

    await profiles.saveAsNew("Arbeitsrecht");
    await app.toasts.expectShown(app.t("settings.profiles.saved", { name: "Arbeitsrecht" }));
    await expect(profiles.select).toHaveText("Arbeitsrecht");

    await profiles.rename("Familienrecht");
    await app.toasts.expectShown(app.t("settings.profiles.renamed"));
    await expect(profiles.select).toHaveText("Familienrecht");

    await profiles.deleteAnchored();
    await expect(profiles.select).toHaveText(app.t("settings.profiles.customSetup"));
    await profiles.select.click();
    await expect(app.page.getByRole("option", { name: "Familienrecht" })).toHaveCount(0);
  });
});
