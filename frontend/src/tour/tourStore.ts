import { create } from "zustand";

/** The version of the guided tour; a stored version other than this one means the tour is due. */
export const TOUR_VERSION = "2";
/** Where the tour's version is kept outside the desktop host. */
export const TOUR_VERSION_STORAGE_KEY = "tavrin_tour_version";

/** Whether the guided tour is due for the stored tour version (absent when never taken). */
export function needsTour(storedVersion: string | null | undefined): boolean {
  return storedVersion !== TOUR_VERSION;
}

interface TourState {
  /** True while the tour is shown. */
  running: boolean;
  /** Starts the tour at its first step; nothing happens while it runs. */
  start: () => void;
}

// The tour's steps, its demo letter and its overlay arrive with the guided
// tour itself; until then starting it shows nothing and it never runs.
export const useTourStore = create<TourState>()(() => ({
  running: false,
  start: () => {},
}));
