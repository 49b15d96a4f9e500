import { ApiError } from "../api/ApiError";
import { backendApi } from "../api/backendApi";
import { useProjectStore } from "../stores/projectStore";
import { useSettingsStore } from "../stores/settingsStore";

/** Window event, without payload, after the stored data was unlocked by a restored key. */
export const KEY_RESTORED_EVENT = "tavrin:key-restored";

/** Where a restore was asked for: the settings section, or the move-machine guide. */
export type RestorePlace = "settings" | "guide";

/**
 * Hands the pasted key text to the backend unchanged (the backend alone
 * judges it) and remembers that the user holds a backup. Rejects with the
 * request's error. The caller tells the rest of the page with
 * `announceKeyRestored` once its view no longer needs the locked state.
 */
export async function restoreEncryptionKey(keyText: string): Promise<void> {
  await backendApi.security.importKey(keyText);
  void useSettingsStore.getState().updateSetting("key_backup_done", "true");
}

/**
 * After a restore the data may be readable again: the project list (and with
 * it the workspace's recovery notice) and every recovery banner read their
 * state afresh rather than keep saying the data is locked.
 */
export function announceKeyRestored(): void {
  void useProjectStore.getState().loadProjects();
  window.dispatchEvent(new Event(KEY_RESTORED_EVENT));
}

type RestoreFailureText =
  | "moveMachine.keyMismatch"
  | "moveMachine.keyInvalid"
  | "moveMachine.credentialStoreUnavailable"
  | "settings.keyRestoreFailed";

// The guide names a malformed key; the settings section counts it as a value to check again.
const FAILURE_TEXTS: Record<RestorePlace, Partial<Record<string, RestoreFailureText>>> = {
  settings: {
    KEY_MISMATCH: "moveMachine.keyMismatch",
    CREDENTIAL_STORE_UNAVAILABLE: "moveMachine.credentialStoreUnavailable",
  },
  guide: {
    KEY_MISMATCH: "moveMachine.keyMismatch",
    INVALID_ENCRYPTION_KEY: "moveMachine.keyInvalid",
    CREDENTIAL_STORE_UNAVAILABLE: "moveMachine.credentialStoreUnavailable",
  },
};

/** The text key for a failed restore; a failure without a known code (no connection included) gets the general one. */
export function restoreFailureText(failure: unknown, place: RestorePlace): RestoreFailureText {
  const code = failure instanceof ApiError ? failure.code : null;
  return (code !== null && FAILURE_TEXTS[place][code]) || "settings.keyRestoreFailed";
}
