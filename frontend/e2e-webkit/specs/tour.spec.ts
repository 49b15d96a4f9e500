import { Key } from "selenium-webdriver";
import { describe, expect, test } from "vitest";
import { TOUR_STEPS } from "../../src/tour/tourSteps";
import { useWebKitApp } from "../fixtures/app";
import { waitUntil } from "../fixtures/locator";

describe("the guided tour in WebKitGTK", () => {
  const app = useWebKitApp({ tourTaken: false });

  test("on a first start: walks every step by keyboard, frames each anchor on screen, and is remembered", async () => {
    const { browser, frame, tour, workspace, t } = app();
    await app().openReady();

    for (const [index, step] of TOUR_STEPS.entries()) {
      await tour.expectStep(step.id, index + 1, TOUR_STEPS.length);
      await frame.tab(step.tab).expectAttribute("aria-selected", "true");
      if (step.anchor) {
        // The spotlight frames the step's element, 6 px around it, and the
        // element lies inside the window (1 when it does).
        const anchor = String(step.anchor);
        await waitUntil(
          `the spotlight around ${anchor}, on screen`,
          () =>
            browser.evaluate<number[] | null>(
              `const spot = document.querySelector('[data-testid="tour-overlay"] .tour-spotlight');
               const anchor = document.querySelector('[data-tour="' + arguments[0] + '"]');
               if (!spot || !anchor) return null;
               const [s, a] = [spot.getBoundingClientRect(), anchor.getBoundingClientRect()];
               const inside = a.top > -0.5 && a.left > -0.5 && a.bottom < innerHeight + 0.5 && a.right < innerWidth + 0.5;
               return [Math.round(a.x - s.x), Math.round(s.height - a.height), inside ? 1 : 0];`,
              anchor,
            ),
          (offsets) => offsets?.[0] === 6 && offsets[1] === 12 && offsets[2] === 1,
        );
      } else {
        await tour.spotlight.expectCount(0);
      }
      if (step.id === "highlights") await workspace.marks.expectVisible();
      const primary = step.action ? `tour.actions.${step.action}` : index === TOUR_STEPS.length - 1 ? "tour.ui.done" : "tour.ui.next";
      await tour.primary.expectText(t(primary));
      await browser.press(Key.ARROW_RIGHT);
    }

    await tour.overlay.expectCount(0);
    await browser.locator({ testId: "start-view" }).expectVisible();
    expect(await browser.evaluate("return window.localStorage.getItem('tavrin_tour_version')")).toBe("2");
    expect(await browser.pageErrors()).toEqual([]);
  });
});
