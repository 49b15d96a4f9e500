import { isDesktopHost } from "../bridge/hostBridge";
import { useSettingsStore } from "../stores/settingsStore";

/** The version of the guided tour; a stored version other than this one means the tour is due. */
export const TOUR_VERSION = "2";
/** Where the tour's version is kept outside the desktop host. */
export const TOUR_VERSION_STORAGE_KEY = "tavrin_tour_version";

/** Whether the guided tour is due for the stored tour version (absent when never taken). */
export function needsTour(storedVersion: string | null | undefined): boolean {
  return (storedVersion ?? "") !== TOUR_VERSION;
}

/**
 * Remembers that the tour was taken, however it ended. Inside the host this
 * also completes the onboarding, which the start-up reminders wait for.
 * Failures are not reported: the tour then simply starts again next time.
 */
export function markTourFinished(): void {
  if (isDesktopHost()) {
    const settings = useSettingsStore.getState();
    void settings.updateSetting("onboarding_tour_version", TOUR_VERSION);
    if (!settings.onboardingCompleted) void settings.updateSetting("onboarding_completed", "true");
    return;
  }
  try {
    window.localStorage.setItem(TOUR_VERSION_STORAGE_KEY, TOUR_VERSION);
  } catch {
    // Storage may be unavailable; the tour then starts again next time.
  }
}
