// The settings tab asks for the models to be downloaded again by leaving a
// note in browser storage and reloading; the next start takes the note and
// shows the model download screen whatever the models' state.

const REDOWNLOAD_MODELS_STORAGE_KEY = "tavrin_redownload_models";

/** Leaves the note for the next start; storage errors are ignored. */
export function requestModelRedownload(): void {
  try {
    window.localStorage.setItem(REDOWNLOAD_MODELS_STORAGE_KEY, "true");
  } catch {
    // Without storage the next start checks the models as usual.
  }
}

/** Reads and removes the note; true when one was there. */
export function takeRedownloadRequest(): boolean {
  try {
    const value = window.localStorage.getItem(REDOWNLOAD_MODELS_STORAGE_KEY);
    if (!value) return false;
    window.localStorage.removeItem(REDOWNLOAD_MODELS_STORAGE_KEY);
    return true;
  } catch {
    return false;
  }
}
