import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { expect, test } from "../fixtures/test";
import type { TavrinApp } from "../fixtures/app";
import type { StandInBackend } from "../fixtures/backend";
import { DeanonymizeTab } from "../pages/DeanonymizeTab";
import { TOUR_WORLDS } from "../../src/tour/demo/tourWorld";
import { TOUR_STEPS } from "../../src/tour/tourSteps";
import { pausePageTime } from "../fixtures/pageTime";

/** Presses ArrowRight until the tour shows step `id` (actions included). */
async function keyTo(app: TavrinApp, id: string): Promise<void> {
  const target = TOUR_STEPS.findIndex((step) => step.id === id);
  for (let index = 0; index < target; index += 1) {
    await app.tour.expectStep(TOUR_STEPS[index]!.id, index + 1);
    await app.tour.press("ArrowRight");
  }
  await app.tour.expectStep(id, target + 1);
}

/** A file the test made, in its own output folder. */
function fileOnDisk(name: string, content: string): string {
  const file = test.info().outputPath(name);
  writeFileSync(file, content);
  return file;
}

/** Documents in all of the user's projects, as the stand-in keeps them. */
async function storedDocuments(backend: StandInBackend): Promise<number> {
  const projects = await backend.api<{ document_count: number }[]>("GET", "/api/projects");
  return projects.reduce((sum, project) => sum + project.document_count, 0);
}

/**
 * Drops a file on the window during the tour, as the user would: inside the
 * host the host reports the drop for the whole window; in the browser the
 * drag lands on the tour's layer, which refuses it.
 */
async function dropFileDuringTour(app: TavrinApp, file: string): Promise<void> {
  if (app.inHost) {
    await expect.poll(() => app.fakeHost.sequence()).toContain("listen:webframe://drag-drop");
    await app.fakeHost.drop([file]);
    return;
  }
  expect(await app.tour.dropFileOnSpotlight(path.basename(file), readFileSync(file, "utf8"))).toBe(true);
}

test.describe("guided tour on a first start", () => {
  test.use({ tourTaken: false });

  for (const viewport of [
    { width: 1280, height: 720 },
    { width: 1920, height: 1080 },
  ]) {
    test.describe(`at ${viewport.width}×${viewport.height}`, () => {
      test.use({ viewport });

      test("walks the demo letter from paste to restore by keyboard, each step's element on screen, touching none of the user's data", async ({
        app,
        backend,
        page,
        language,
      }) => {
        test.slow();
        const world = TOUR_WORLDS[language];
        const sent: string[] = [];
        page.on("request", (request) => sent.push(`${request.method()} ${request.url()} ${request.postData() ?? ""}`));
        await app.openReady();
        const documentsBefore = await storedDocuments(backend);

        for (const [index, step] of TOUR_STEPS.entries()) {
          await app.tour.expectStep(step.id, index + 1);
          await expect(app.tour.card).toBeFocused();
          await expect(app.frame.tab(step.tab)).toHaveAttribute("aria-selected", "true");
          if (step.anchor) {
            await app.tour.expectAnchorOnScreen(String(step.anchor));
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
          if (step.id === "sources") await dropFileDuringTour(app, fileOnDisk("dropped.txt", "From Erika Muster"));
          if (step.id === "highlights") {
            await expect(app.workspace.viewer.marks.first()).toBeVisible();
            // The document search stays shut behind the tour, the focus in the card.
            await app.tour.press("ControlOrMeta+f");
            await page.keyboard.type("Whit");
            await expect(app.tour.card).toBeFocused();
            await app.tour.expectStep("highlights", index + 1);
            await expect(page.getByTestId("search-bar")).toHaveCount(0);
          }
          if (step.id === "handoff") await expect(new DeanonymizeTab(app).pasteField()).toHaveValue(world.aiResponse);
          if (step.id === "rules") {
            // A lower window keeps the section on screen.
            await page.setViewportSize({ width: viewport.width, height: 600 });
            await app.tour.expectAnchorOnScreen("settings-rules");
            await page.setViewportSize(viewport);
          }
          if (step.action) {
            // The tour moves on by itself once the action has played.
            await expect(app.tour.primary).toHaveText(app.t(`tour.actions.${step.action}`));
          } else {
            await expect(app.tour.primary).toHaveText(app.t(index === TOUR_STEPS.length - 1 ? "tour.ui.done" : "tour.ui.next"));
          }
          await app.tour.press("ArrowRight");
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
        // Nor did the file dropped on the first steps.
        expect(backend.answered("POST", "/api/documents/upload")).toEqual([]);
        expect(await storedDocuments(backend)).toBe(documentsBefore);
        if (app.inHost) expect(app.fakeHost.calls("read_document_file")).toEqual([]);

        // A tour ended during the detection run and started again stays
        // where it starts: the ended run moves nothing.
        await app.frame.helpButton().click();
        await keyTo(app, "detect");
        // The page's time stands still until the new tour is on screen; then
        // ten seconds of it, far more than the ended run's stages wait, are played.
        await page.clock.install();
        await pausePageTime(page);
        await app.tour.runEndAndRestart(app.frame.helpButton());
        await app.tour.expectStep("welcome", 1);
        expect(await app.tour.stepsShownWhilePlaying(10_000)).toEqual(["welcome"]);
      });
    });
  }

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

  test("keeps each step's buttons within two rows on a narrow window", async ({ app, page, setting }) => {
    test.skip(setting !== "browser", "the card is laid out the same in the host");
    await page.setViewportSize({ width: 360, height: 740 });
    await app.openReady();
    await app.tour.expectStep(TOUR_STEPS[0]!.id, 1);
    // The page walks the steps itself, each one measured as soon as it shows:
    // a round trip from the test per step and check made this walk slower
    // than the rest of the journey on a busy machine.
    const rowsByStep = await page.evaluate(async (steps) => {
      const shown = (id: string) =>
        new Promise<Element>((resolve) => {
          const find = () => document.querySelector(`[data-testid="tour-overlay"][data-tour-step="${id}"] .tour-card`);
          const card = find();
          if (card) return resolve(card);
          const observer = new MutationObserver(() => {
            const later = find();
            if (!later) return;
            observer.disconnect();
            resolve(later);
          });
          observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-tour-step"] });
        });
      const rows: Record<string, number> = {};
      for (const id of steps) {
        const card = await shown(id);
        const buttons = [...card.querySelectorAll(".tour-card__footer button")];
        rows[id] = new Set(buttons.map((button) => Math.round(button.getBoundingClientRect().top))).size;
        (document.activeElement ?? document.body).dispatchEvent(
          new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true, cancelable: true }),
        );
      }
      return rows;
    }, TOUR_STEPS.map((step) => step.id));
    expect(Object.keys(rowsByStep)).toEqual(TOUR_STEPS.map((step) => step.id));
    for (const [id, rows] of Object.entries(rowsByStep)) expect(rows, id).toBeLessThanOrEqual(2);
    await app.tour.expectClosed();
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
      await app.workspace.start.pasteField.click();
      await app.tour.expectClosed();
    });
  }
});

test.describe("guided tour from the header", () => {
  test("names an upload it cut off once it ends, and adds the same file again on request", async ({ app, page, backend }) => {
    const name = "Gutachten Müller.txt";
    const content = "From Erika Muster";
    const file = fileOnDisk(name, content);
    // No key-backup reminder, which the host would show once the tour has ended.
    await backend.putSettings({ key_backup_done: "true" });
    await app.openReady();
    // The first upload stays under way: the tour starts over it.
    let uploads = 0;
    await page.route(`${backend.origin}/api/documents/upload`, async (route) => {
      uploads += 1;
      if (uploads > 1) await route.continue();
    });
    if (app.inHost) {
      app.fakeHost.pickedFiles.push(file);
      await app.workspace.start.openFileButton().click();
    } else {
      const chooser = page.waitForEvent("filechooser");
      await app.workspace.start.openFileButton().click();
      await (await chooser).setFiles(file);
    }
    await expect.poll(() => uploads).toBe(1);

    await app.frame.helpButton().click();
    await app.tour.expectStep("welcome", 1);
    await app.tour.press("ArrowRight");
    await app.tour.expectStep("sources", 2);
    await expect(app.toasts.toast(name)).toHaveCount(0);
    await app.tour.press("Escape");
    await app.tour.expectClosed();

    await app.toasts.expectShown(app.t("tour.uploadCancelled", { name }));
    expect(backend.answered("POST", "/api/documents/upload")).toEqual([]);
    await app.toasts.clickAction(name, app.t("tour.uploadAgain"));
    await app.workspace.viewer.expectDocument(name);
    await expect(app.workspace.viewer.text).toHaveText(content);
    await expect(app.workspace.documents.row(name)).toBeVisible();
    await expect.poll(() => backend.answered("POST", "/api/documents/upload")).toHaveLength(1);
  });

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
