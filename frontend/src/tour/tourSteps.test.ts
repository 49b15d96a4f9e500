import { describe, expect, it } from "vitest";
import {
  nextTourStepIndex,
  previousTourStepIndex,
  skipChapterTarget,
  TOUR_CHAPTERS,
  TOUR_STEPS,
  tourProgress,
  type TourStepId,
} from "./tourSteps";

const at = (id: TourStepId) => TOUR_STEPS.findIndex((step) => step.id === id);

describe("the tour's steps", () => {
  it("has eighteen steps in eight chapters of 1, 2, 1, 6, 3, 2, 2 and 1 steps", () => {
    expect(TOUR_STEPS).toHaveLength(18);
    expect(TOUR_CHAPTERS).toEqual(["welcome", "add", "detect", "review", "anonymize", "roundtrip", "more", "finish"]);
    expect(TOUR_CHAPTERS.map((c) => TOUR_STEPS.filter((s) => s.chapter === c).length)).toEqual([1, 2, 1, 6, 3, 2, 2, 1]);
  });

  it.each([
    ["sources", "detect"],
    ["projects", "detect"],
    ["highlights", "anonymize"],
    ["sidePanel", "anonymize"],
    ["accept", "anonymize"],
    ["types", "anonymize"],
    ["sensitivity", "anonymize"],
    ["profiles", "anonymize"],
    ["anonymize", "handoff"],
    ["mapping", "handoff"],
    ["export", "handoff"],
    ["handoff", "depth"],
    ["restore", "depth"],
    ["depth", "finish"],
    ["rules", "finish"],
  ] as const)("skipping the chapter of %s lands on %s", (from, to) => {
    expect(skipChapterTarget(at(from))).toBe(at(to));
  });

  it.each([
    ["the last chapter", at("finish")],
    ["an index beyond the steps", 18],
    ["a negative index", -1],
  ])("has no chapter to skip to from %s", (_name, index) => {
    expect(skipChapterTarget(index)).toBeNull();
  });

  // Steps in the chapter of each step, in step order.
  const CHAPTER_SIZES = [1, 2, 2, 1, 6, 6, 6, 6, 6, 6, 3, 3, 3, 2, 2, 2, 2, 1];
  it.each(TOUR_STEPS.map((step, index) => [step.id, index] as const))("counts the progress of %s", (_id, index) => {
    expect(tourProgress(index)).toEqual({ overall: index + 1, overallTotal: 18, stepsInChapter: CHAPTER_SIZES[index] });
  });

  it("counts no progress for an index that names no step", () => {
    expect(tourProgress(18)).toEqual({ overall: 0, overallTotal: 18, stepsInChapter: 0 });
  });

  it("goes forward and back within the steps only", () => {
    expect([previousTourStepIndex(0), nextTourStepIndex(0)]).toEqual([null, 1]);
    expect([previousTourStepIndex(17), nextTourStepIndex(17)]).toEqual([16, null]);
  });
});
