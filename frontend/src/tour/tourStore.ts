import { create } from "zustand";
import {
  enterTourWorld,
  leaveTourWorld,
  prefillHandoff,
  runTourAnonymize,
  runTourDetection,
  setTourPhase,
} from "./demo/tourWorkspace";
import { offerCancelledUploads } from "./cancelledUploadNotice";
import { markTourFinished } from "./tourVersion";
import { useUIStore } from "../stores/uiStore";
import {
  nextTourStepIndex,
  previousTourStepIndex,
  skipChapterTarget,
  TOUR_STEPS,
  type TourAction,
  type TourStep,
} from "./tourSteps";

interface TourState {
  /** True while the tour is shown. */
  running: boolean;
  /** The current step's position in `TOUR_STEPS`. */
  index: number;
  /** The current step's action is under way. */
  busy: boolean;
  /** Starts the tour at its first step; nothing happens while it runs. */
  start: () => void;
  next: () => void;
  back: () => void;
  skipChapter: () => void;
  /** Plays the current step's action, then moves on by itself. */
  runAction: () => void;
  /** Ends the tour, remembers that it was taken, and offers again any upload it cancelled. */
  finish: () => void;
}

/** Puts the workspace into what the step shows: its phase, its tab and settings group, the sample answer. */
export function enterTourStep(step: TourStep): void {
  setTourPhase(step.phase);
  const ui = useUIStore.getState();
  if (step.settingsGroup) ui.setSettingsGroup(step.settingsGroup);
  ui.setActiveTab(step.tab);
  if (step.id === "handoff") prefillHandoff();
}

const ACTIONS: Record<TourAction, () => Promise<void>> = {
  runDetection: runTourDetection,
  anonymize: runTourAnonymize,
};

export const useTourStore = create<TourState>()((set, get) => {
  // Counts the tours started in this page life: an action settles only into
  // the tour it was started in, never into one started after that one ended.
  let tourCount = 0;

  function goTo(index: number): void {
    set({ index });
    enterTourStep(TOUR_STEPS[index]!);
  }

  return {
    running: false,
    index: 0,
    busy: false,

    start: () => {
      if (get().running) return;
      tourCount += 1;
      set({ running: true, index: 0, busy: false });
      enterTourWorld();
      enterTourStep(TOUR_STEPS[0]!);
    },

    next: () => {
      if (!get().running) return;
      const target = nextTourStepIndex(get().index);
      if (target === null) get().finish();
      else goTo(target);
    },

    back: () => {
      if (!get().running) return;
      const target = previousTourStepIndex(get().index);
      if (target !== null) goTo(target);
    },

    skipChapter: () => {
      if (!get().running) return;
      const target = skipChapterTarget(get().index);
      if (target === null) get().finish();
      else goTo(target);
    },

    runAction: () => {
      const { running, busy, index } = get();
      const action = TOUR_STEPS[index]?.action;
      if (!running || busy || !action) return;
      set({ busy: true });
      const tour = tourCount;
      // An ended tour has cleared `busy` itself.
      const settled = () => {
        if (tour !== tourCount || !get().running) return;
        set({ busy: false });
        get().next();
      };
      ACTIONS[action]().then(settled, settled);
    },

    finish: () => {
      if (!get().running) return;
      set({ running: false, busy: false });
      const cancelledUploads = leaveTourWorld();
      markTourFinished();
      offerCancelledUploads(cancelledUploads);
    },
  };
});

/**
 * Resolves once no tour runs: at once when none does, else when the running
 * one ends. Whoever waits on it goes on after the tour has given the user's
 * tab and document back, so a document opened then stays open.
 */
export function tourEnded(): Promise<void> {
  return new Promise((resolve) => {
    if (!useTourStore.getState().running) {
      resolve();
      return;
    }
    const stop = useTourStore.subscribe((state) => {
      if (state.running) return;
      stop();
      resolve();
    });
  });
}
