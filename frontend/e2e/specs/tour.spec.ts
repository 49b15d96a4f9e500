import { expect, test } from "../fixtures/test";
import type { TavrinApp } from "../fixtures/app";
import { DeanonymizeTab } from "../pages/DeanonymizeTab";
import { TOUR_WORLDS } from "../../src/tour/demo/tourWorld";
import { TOUR_STEPS } from "../../src/tour/tourSteps";

/** Presses ArrowRight until the tour shows step `id` (actions included). */
async function keyTo(app: TavrinApp, id: string): Promise<void> {
  const target = TOUR_STEPS.findIndex((step) => step.id === id);
  for (let index = 0; index < target; index += 1) {
    await app.tour.expectStep(TOUR_STEPS[index]!.id, index + 1);
    await app.tour.press("ArrowRight");
  }
  await app.tour.expectStep(id, target + 1);
}

test.describe("guided tour on a first start", () => {
  test.use({ tourTaken: false });

  test("walks the demo letter from paste to restore by keyboard and is remembered", async ({ app, page, language }) => {
    test.slow();
    const world = TOUR_WORLDS[language];
    const sent: string[] = [];
    page.on("request", (request) => sent.push(`${request.method()} ${request.url()} ${request.postData() ?? ""}`));
    await app.openReady();

    for (const [index, step] of TOUR_STEPS.entries()) {
      await app.tour.expectStep(step.id, index + 1);
      await expect(app.tour.card).toBeFocused();
      await expect(app.frame.tab(step.tab)).toHaveAttribute("aria-selected", "true");
      if (step.anchor) {
        // The spotlight frames the step's element, 6 px around it.
        await expect
          .poll(async () => {
            const [spot, anchor] = [await app.tour.spotlight.boundingBox(), await app.tour.anchorBox(String(step.anchor))];
            return spot && anchor ? [Math.round(anchor.x - spot.x), Math.round(spot.height - anchor.height)] : null;
          }, `spotlight of ${step.id}`)
          .toEqual([6, 12]);
      } else {
        await expect(app.tour.spotlight).toHaveCount(0);
      }
      if (step.id === "highlights") await expect(app.workspace.viewer.marks.first()).toBeVisible();
      if (step.id === "handoff") await expect(new DeanonymizeTab(app).pasteField()).toHaveValue(world.aiResponse);
      if (step.action) {
        // The tour moves on by itself once the action has played.
        await expect(app.tour.primary).toHaveText(app.t(`tour.actions.${step.action}`));
        await app.tour.press("ArrowRight");
      } else {
        await expect(app.tour.primary).toHaveText(app.t(index === TOUR_STEPS.length - 1 ? "tour.ui.done" : "tour.ui.next"));
        await app.tour.press("ArrowRight");
      }
    }

    await app.tour.expectClosed();
    await expect(app.workspace.start.root).toBeVisible();
    await expect.poll(() => app.storedTourVersion()).toBe("2");
    if (app.inHost) await expect.poll(async () => (await app.backend.settings()).onboarding_completed).toBe("true");
    // The demo letter lives in the page only: nothing of it reached the backend.
    const leaked = sent.filter(
      (line) => line.includes("tour-demo-document") || world.mapping.some((entry) => line.includes(entry.original_text)),
    );
    expect(leaked).toEqual([]);
  });

  test("closes the larger picture on Escape without ending the tour; a second Escape ends it", async ({ app }) => {
    await app.openReady();
    await keyTo(app, "export");
    await app.tour.openLightboxByKeyboard();
    await app.tour.press("Escape");
    await expect(app.tour.lightbox).toHaveCount(0);
    await app.tour.expectStep("export", 13);
    await app.tour.press("Escape");
    await app.tour.expectClosed();
    await expect.poll(() => app.storedTourVersion()).toBe("2");
  });

  test("moves without animation when the system asks for reduced motion", async ({ app, page }) => {
    await page.emulateMedia({ reducedMotion: "reduce" });
    await app.openReady();
    await keyTo(app, "sources");
    const motion = (selector: string) =>
      app.tour.overlay.locator(selector).evaluate((element) => {
        const style = getComputedStyle(element);
        return `${style.animationName} ${style.transitionDuration}`;
      });
    expect(await motion(".tour-card")).toMatch(/^none /);
    expect(await motion(".tour-spotlight")).toBe("none 0s");
    expect(await motion(".tour-progress")).toBe("none 0s");
  });
});

test.describe("guided tour's automatic start", () => {
  test.use({ tourTaken: false });

  for (const [stored, starts] of [
    ["1", true],
    ["2", false],
  ] as const) {
    test(`${starts ? "starts" : "does not start"} with the stored tour version "${stored}"`, async ({ app, backend }) => {
      await app.markTourTaken(stored);
      await app.openReady();
      if (starts) {
        await app.tour.expectStep("welcome", 1);
        return;
      }
      await expect.poll(() => backend.answered("GET", "/api/projects").length).toBeGreaterThan(0);
      await app.workspace.start.pasteField.click({ timeout: 5_000 });
      await app.tour.expectClosed();
    });
  }
});

test.describe("guided tour from the header", () => {
  test("Escape ends it and gives back the user's tab, document and focus", async ({ app, language }) => {
    await app.openReady();
    await app.workspace.start.paste("Anna Schmidt wohnt in Berlin.");
    await expect(app.workspace.viewer.text).toContainText("Anna Schmidt wohnt in Berlin.");
    await app.frame.openTab("deanonymize");

    await app.frame.helpButton().focus();
    await app.tour.press("Enter");
    await app.tour.expectStep("welcome", 1);
    await expect(app.frame.tab("anonymize")).toHaveAttribute("aria-selected", "true");
    await keyTo(app, "highlights");
    await expect(app.workspace.viewer.root).toContainText(TOUR_WORLDS[language].mapping[1]!.original_text);
    await expect(app.workspace.viewer.root).not.toContainText("Anna Schmidt");

    await app.tour.press("Escape");
    await app.tour.expectClosed();
    await expect(app.frame.tab("deanonymize")).toHaveAttribute("aria-selected", "true");
    await expect(app.frame.helpButton()).toBeFocused();
    await app.frame.openTab("anonymize");
    await expect(app.workspace.viewer.text).toContainText("Anna Schmidt wohnt in Berlin.");
  });
});
