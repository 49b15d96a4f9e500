import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/i18n";
import { useUIStore } from "../stores/uiStore";
import { fakeFetch } from "../test/fakeFetch";
import { restoreWorkspaceStoresAfterEach } from "../test/workspaceStores";
import { leaveTourWorld } from "./demo/tourWorkspace";
import TourOverlay from "./TourOverlay";
import { useTourStore } from "./tourStore";
import { TOUR_STEPS, type TourStepId } from "./tourSteps";

restoreWorkspaceStoresAfterEach();

const tourInitial = useTourStore.getState();
const uiInitial = useUIStore.getState();
const tour = () => useTourStore.getState();

function goTo(id: TourStepId) {
  act(() => {
    while (TOUR_STEPS[tour().index]!.id !== id) tour().next();
  });
}

const overlay = () => screen.getByTestId("tour-overlay");
const card = () => overlay().querySelector<HTMLElement>(".tour-card")!;
const press = (key: string, init: KeyboardEventInit = {}) => fireEvent.keyDown(document.activeElement ?? document.body, { key, ...init });
const buttonNames = () => within(card()).getAllByRole("button").map((b) => b.textContent);

beforeEach(async () => {
  vi.stubGlobal("fetch", fakeFetch().fetch);
  vi.stubGlobal("matchMedia", () => ({ matches: true }));
  await i18n.changeLanguage("en");
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  leaveTourWorld();
  useTourStore.setState(tourInitial, true);
  useUIStore.setState(uiInitial, true);
  localStorage.clear();
  document.body.innerHTML = "";
});

function startTour() {
  render(<TourOverlay />);
  act(() => tour().start());
}

describe("the tour overlay", () => {
  it("draws nothing while the tour is not running", () => {
    render(<TourOverlay />);
    expect(screen.queryByTestId("tour-overlay")).toBeNull();
  });

  it("dims everything and centres the first step's card, with progress and no way back", () => {
    startTour();
    expect(overlay()).toHaveAttribute("data-tour-step", "welcome");
    expect(overlay().querySelectorAll(".tour-dimmer")).toHaveLength(1);
    expect(overlay().querySelector(".tour-spotlight")).toBeNull();
    // jsdom's window is 1024 × 768; the card is 360 wide and 220 high until measured.
    expect(card().style).toMatchObject({ top: "274px", left: "332px", width: "360px" });
    expect(card()).toHaveAccessibleDescription(/Tavrin finds personal data/);
    expect(within(card()).getByText("Step 1 of 18")).toHaveAttribute("aria-live", "polite");
    expect((overlay().querySelector(".tour-progress") as HTMLElement).style.width).toBe(`${(1 / 18) * 100}%`);
    expect(buttonNames()).toEqual(["Skip tour", "Next"]);
    expect(card()).toHaveFocus();
  });

  it("frames the anchor, dims around it and places the card on the step's side", () => {
    const anchor = document.createElement("div");
    anchor.dataset.tour = "paste-area";
    anchor.getBoundingClientRect = () => DOMRect.fromRect({ x: 100, y: 200, width: 300, height: 100 });
    document.body.append(anchor);
    startTour();
    goTo("sources");
    const spotlight = overlay().querySelector(".tour-spotlight") as HTMLElement;
    expect(spotlight.style).toMatchObject({ top: "194px", left: "94px", width: "312px", height: "112px" });
    expect(overlay().querySelectorAll(".tour-dimmer")).toHaveLength(4);
    expect(card().style).toMatchObject({ top: "140px", left: "420px" });
    expect(buttonNames()).toEqual(["Skip tour", "Skip section", "Back", "Next"]);
  });

  it("scrolls an anchor below the fold into view before it frames it, and again when the window shrinks", () => {
    // A panel that scrolls its content by whatever scrollIntoView asks for, as far as needed.
    let scrolled = 0;
    const anchor = document.createElement("div");
    anchor.dataset.tour = "paste-area";
    anchor.getBoundingClientRect = () => DOMRect.fromRect({ x: 100, y: 900 - scrolled, width: 300, height: 100 });
    anchor.scrollIntoView = vi.fn(() => {
      scrolled = 900 + 100 - window.innerHeight;
    });
    document.body.append(anchor);
    startTour();
    goTo("sources");
    expect(anchor.scrollIntoView).toHaveBeenCalledWith({ block: "nearest", inline: "nearest" });
    const spotlight = () => (overlay().querySelector(".tour-spotlight") as HTMLElement).style;
    expect(spotlight()).toMatchObject({ top: `${768 - 100 - 6}px`, height: "112px" });

    vi.stubGlobal("innerHeight", 600);
    act(() => window.dispatchEvent(new Event("resize")));
    expect(spotlight()).toMatchObject({ top: `${600 - 100 - 6}px` });
    expect(anchor.scrollIntoView).toHaveBeenCalledTimes(2);
  });

  it("leaves an anchor larger than the window where it is", () => {
    const anchor = document.createElement("div");
    anchor.dataset.tour = "paste-area";
    anchor.getBoundingClientRect = () => DOMRect.fromRect({ x: 0, y: 300, width: 600, height: 900 });
    anchor.scrollIntoView = vi.fn();
    document.body.append(anchor);
    startTour();
    goTo("sources");
    expect(anchor.scrollIntoView).not.toHaveBeenCalled();
  });

  it("steps with the arrow keys, ends with Escape and gives the focus back", () => {
    const before = document.createElement("button");
    document.body.append(before);
    before.focus();
    startTour();
    press("ArrowRight");
    press("ArrowRight");
    expect(overlay()).toHaveAttribute("data-tour-step", "projects");
    press("ArrowLeft");
    expect(overlay()).toHaveAttribute("data-tour-step", "sources");
    press("Escape");
    expect(screen.queryByTestId("tour-overlay")).toBeNull();
    expect(tour().running).toBe(false);
    expect(before).toHaveFocus();
  });

  it("keeps the focus in the card", () => {
    startTour();
    goTo("sources");
    const [skipTour, , , next] = within(card()).getAllByRole("button");
    press("Tab");
    expect(skipTour).toHaveFocus();
    press("Tab", { shiftKey: true });
    expect(next).toHaveFocus();
    press("Tab");
    expect(skipTour).toHaveFocus();
  });

  it("keeps the page's own shortcuts off and the focus out of the page behind it", () => {
    const field = document.createElement("input");
    document.body.append(field);
    // A page shortcut as the document search has it: on the window, focusing its field.
    const shortcut = vi.fn((event: KeyboardEvent) => {
      if (event.key === "f") field.focus();
    });
    const searches = () => shortcut.mock.calls.filter(([event]) => event.key === "f").length;
    window.addEventListener("keydown", shortcut);
    try {
      startTour();
      goTo("highlights");
      for (const modifier of ["ctrlKey", "metaKey"]) press("f", { [modifier]: true });
      expect(searches()).toBe(0);
      expect(card()).toHaveFocus();
      act(() => field.focus());
      expect(card()).toHaveFocus();
      expect(overlay()).toHaveAttribute("data-tour-step", "highlights");
      press("Escape");
      press("f", { ctrlKey: true });
      expect(searches()).toBe(1);
    } finally {
      window.removeEventListener("keydown", shortcut);
    }
  });

  it("names the action on the primary button and holds every way on but the exit while it runs", async () => {
    vi.useFakeTimers();
    startTour();
    goTo("detect");
    const primary = screen.getByTestId("tour-primary");
    expect(primary).toHaveTextContent("Run detection");
    fireEvent.click(primary);
    expect(primary).toBeDisabled();
    expect(primary).toHaveTextContent("Working");
    expect(within(card()).getByRole("button", { name: "Back" })).toBeDisabled();
    press("ArrowRight");
    press("ArrowLeft");
    expect(overlay()).toHaveAttribute("data-tour-step", "detect");
    await act(() => vi.advanceTimersByTimeAsync(3 * 420));
    expect(overlay()).toHaveAttribute("data-tour-step", "highlights");
    vi.useRealTimers();
  });

  it("offers Skip tour while an action runs", () => {
    startTour();
    goTo("anonymize");
    fireEvent.click(screen.getByTestId("tour-primary"));
    fireEvent.click(screen.getByTestId("tour-skip"));
    expect(tour()).toMatchObject({ running: false, busy: false });
  });

  it("finishes from the last step", () => {
    startTour();
    goTo("finish");
    expect(buttonNames()).toEqual(["Skip tour", "Back", "Finish"]);
    expect(within(card()).getByText("Step 18 of 18")).toBeInTheDocument();
    expect((overlay().querySelector(".tour-progress") as HTMLElement).style.width).toBe("100%");
    fireEvent.click(screen.getByTestId("tour-primary"));
    expect(tour().running).toBe(false);
  });
});

describe("the illustration", () => {
  it.each([
    ["en", "export", ["en-original-card", "en-anonymized-card"], true],
    ["en", "restore", ["en-anonymized-card", "en-restored-card"], false],
    ["de-AT", "export", ["de-original-card", "de-anonymized-card"], true],
  ] as const)("in %s on step %s shows %j, chips %s", async (language, step, [before, after], chips) => {
    await i18n.changeLanguage(language);
    startTour();
    goTo(step);
    const images = within(card()).getAllByRole("img");
    expect(images.map((image) => image.getAttribute("src"))).toEqual([
      expect.stringContaining(after),
      expect.stringContaining(before),
    ]);
    expect(within(card()).queryByText(".docx") !== null).toBe(chips);
  });

  it("opens a lightbox that Escape closes without ending the tour, and Tab stays inside", () => {
    startTour();
    goTo("export");
    fireEvent.click(within(card()).getByRole("button", { name: "View larger" }));
    const lightbox = screen.getByTestId("tour-paper-lightbox");
    expect(lightbox).toHaveAttribute("data-tour-trap", "lightbox");
    press("Tab");
    expect(within(lightbox).getByRole("slider")).toHaveFocus();
    press("Tab");
    expect(within(lightbox).getByRole("button", { name: "Close" })).toHaveFocus();
    press("Tab");
    expect(within(lightbox).getByRole("slider")).toHaveFocus();
    press("Escape");
    expect(screen.queryByTestId("tour-paper-lightbox")).toBeNull();
    expect(tour().running).toBe(true);
    press("Escape");
    expect(tour().running).toBe(false);
  });

  it("closes the lightbox on a click beside the picture, not on the picture", () => {
    startTour();
    goTo("restore");
    fireEvent.click(within(card()).getByRole("button", { name: "View larger" }));
    const lightbox = screen.getByTestId("tour-paper-lightbox");
    fireEvent.click(within(lightbox).getByRole("slider"));
    expect(screen.getByTestId("tour-paper-lightbox")).toBeInTheDocument();
    fireEvent.click(lightbox);
    expect(screen.queryByTestId("tour-paper-lightbox")).toBeNull();
  });

  it("takes the lightbox away with its step", () => {
    startTour();
    goTo("export");
    fireEvent.click(within(card()).getByRole("button", { name: "View larger" }));
    act(() => tour().next());
    expect(screen.queryByTestId("tour-paper-lightbox")).toBeNull();
  });
});
