import { expect, test } from "../fixtures/test";

test.describe("application frame", () => {
  test("shows the header, the version and the three tabs", async ({ app }) => {
    await app.openReady();
    await app.frame.expectVersion("1.0.8");
    await expect(app.frame.tab("anonymize")).toHaveAttribute("aria-selected", "true");
    await expect(app.frame.tabContent("anonymize")).toBeVisible();
    await expect(app.frame.helpButton()).toBeVisible();
  });

  test("loads each tab on first display and keeps only the active one", async ({ app }) => {
    await app.openReady();
    await app.frame.openTab("deanonymize");
    await expect(app.frame.tabContent("deanonymize")).toBeVisible();
    await expect(app.frame.tabContent("anonymize")).toHaveCount(0);
    await app.frame.openTab("settings");
    await expect(app.frame.tabContent("settings")).toBeVisible();
    await expect(app.frame.tabContent("deanonymize")).toHaveCount(0);
    await app.frame.openTab("anonymize");
    await expect(app.frame.tabContent("anonymize")).toBeVisible();
  });

  test("follows the colour scheme, keeps a chosen theme across reloads without a light first frame", async ({ app, page, colorScheme }) => {
    await app.openReady();
    const html = page.locator("html");
    if (colorScheme === "dark") await expect(html).toHaveClass(/\bdark\b/);
    else await expect(html).not.toHaveClass(/\bdark\b/);

    await app.frame.chooseTheme("dark");
    await expect(html).toHaveClass(/\bdark\b/);
    // Records the root's class at every animation frame until the application renders.
    await page.addInitScript(() => {
      const seen: boolean[] = [];
      (window as unknown as { __themeFrames: boolean[] }).__themeFrames = seen;
      const sample = () => {
        seen.push(document.documentElement.classList.contains("dark"));
        if (!document.querySelector("header")) requestAnimationFrame(sample);
      };
      requestAnimationFrame(sample);
    });
    await page.reload();
    await app.frame.expectShown();
    const frames = await page.evaluate(() => (window as unknown as { __themeFrames: boolean[] }).__themeFrames);
    expect(frames.length).toBeGreaterThan(0);
    expect(frames.every(Boolean)).toBe(true);
  });
});
