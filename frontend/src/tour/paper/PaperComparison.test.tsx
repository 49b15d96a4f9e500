import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PaperComparison } from "./PaperComparison";

function renderComparison(autoSweep = true) {
  render(
    <PaperComparison
      beforeSrc="before.png"
      afterSrc="after.png"
      beforeLabel="Original"
      afterLabel="Anonymized"
      handleLabel="Drag to compare the two states"
      maxHeight="421px"
      autoSweep={autoSweep}
    />,
  );
  return screen.getByRole("slider", { name: "Drag to compare the two states" });
}

const position = (slider: HTMLElement) => Number(slider.getAttribute("aria-valuenow"));

/** Lays the frame out 200 px wide from x = 100. */
function layOut(slider: HTMLElement) {
  slider.getBoundingClientRect = () => ({ left: 100, top: 0, width: 200, height: 280, right: 300, bottom: 280, x: 100, y: 0, toJSON: () => ({}) });
}

function preferReducedMotion(reduced: boolean) {
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: reduced && query === "(prefers-reduced-motion: reduce)" }));
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame", "performance"] });
  preferReducedMotion(false);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe("the divider's sweep", () => {
  it("swings to 78 at 600 ms, to 22 at 1800 ms and rests at 50 from 2400 ms", () => {
    const slider = renderComparison();
    expect(position(slider)).toBe(50);
    const seen: number[] = [];
    let now = 0;
    for (const until of [600, 1800, 2400, 4000]) {
      advance(until - now);
      now = until;
      seen.push(position(slider));
    }
    expect(seen).toEqual([78, 22, 50, 50]);
  });

  it("stops for good where a press puts the divider", () => {
    const slider = renderComparison();
    layOut(slider);
    advance(300);
    fireEvent.pointerDown(slider, { clientX: 130, buttons: 1 });
    expect(position(slider)).toBe(15);
    advance(3000);
    expect(position(slider)).toBe(15);
  });

  it("does not play with reduced motion", () => {
    preferReducedMotion(true);
    const slider = renderComparison();
    advance(600);
    expect(position(slider)).toBe(50);
  });

  it("does not play without autoSweep", () => {
    const slider = renderComparison(false);
    advance(600);
    expect(position(slider)).toBe(50);
  });
});

describe("moving the divider", () => {
  it.each([
    ["ArrowRight five times from 50", "ArrowRight", 5, 75],
    ["ArrowLeft eleven times from 50", "ArrowLeft", 11, 0],
    ["ArrowRight eleven times from 50", "ArrowRight", 11, 100],
  ])("%s", (_name, key, presses, expected) => {
    const slider = renderComparison(false);
    for (let i = 0; i < presses; i += 1) fireEvent.keyDown(slider, { key });
    expect(position(slider)).toBe(expected);
  });

  it("keeps its arrow keys from the rest of the page", () => {
    const onDocument = vi.fn();
    document.addEventListener("keydown", onDocument);
    const slider = renderComparison(false);
    fireEvent.keyDown(slider, { key: "ArrowLeft" });
    fireEvent.keyDown(slider, { key: "Enter" });
    document.removeEventListener("keydown", onDocument);
    expect(onDocument.mock.calls.map(([event]) => (event as KeyboardEvent).key)).toEqual(["Enter"]);
  });

  it("follows a pressed pointer, also beyond the frame, and ignores one without buttons", () => {
    const slider = renderComparison(false);
    layOut(slider);
    fireEvent.pointerDown(slider, { clientX: 150, buttons: 1 });
    expect(position(slider)).toBe(25);
    fireEvent.pointerMove(slider, { clientX: 260, buttons: 0 });
    expect(position(slider)).toBe(25);
    fireEvent.pointerMove(slider, { clientX: 900, buttons: 1 });
    expect(position(slider)).toBe(100);
  });

  it("ignores the pointer while the frame is not laid out", () => {
    const slider = renderComparison(false);
    fireEvent.pointerDown(slider, { clientX: 150, buttons: 1 });
    expect(position(slider)).toBe(50);
  });
});
