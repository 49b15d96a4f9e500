import type { PiiType } from "../domain/piiTypes";
import type { Transport } from "./transport";

/** Flags travel as text, never as JSON booleans. */
export type SettingFlag = "true" | "false";

/** The members the frontend writes, each with its wire value. */
export interface WritableSettings {
  ui_language: "en" | "de";
  detection_language: "de" | "en" | "both";
  /** The threshold as text, such as "0.65". */
  default_threshold: string;
  /** The only member written as a JSON array; empty is a valid value. */
  default_pii_types: PiiType[];
  /** Empty for the automatic choice. */
  compute_profile_override: "" | "light" | "standard" | "performance" | "ultra";
  onboarding_completed: SettingFlag;
  onboarding_tour_version: string;
  key_backup_done: SettingFlag;
  detection_depth: "thorough" | "fast";
  crash_reporting_enabled: SettingFlag;
  crash_hint_shown: SettingFlag;
}

export type WritableSettingKey = keyof WritableSettings;

/**
 * The settings record as the backend answers it: the writable members plus
 * four that come from the backend alone. The store reads it without trusting
 * these types (see `settingsFromRecord`).
 */
export interface SettingsRecord extends Omit<WritableSettings, "onboarding_tour_version"> {
  onboarding_tour_version?: string | null;
  system_ram_gb: number;
  detected_profile: string;
  gpu_available: boolean;
  crash_reporting_available: boolean;
}

/** A PUT body: exactly one member. */
export type SettingsChange = { [K in WritableSettingKey]: Pick<WritableSettings, K> }[WritableSettingKey];

/** The PUT body for one setting. */
export function settingsChange<K extends WritableSettingKey>(key: K, value: WritableSettings[K]): SettingsChange {
  // A computed key widens to an index signature; the key/value pairing is
  // already checked by the parameters.
  return { [key]: value } as unknown as SettingsChange;
}

export function createSettingsApi(t: Transport) {
  return {
    async get() {
      return t.requestJson<SettingsRecord>("/settings");
    },

    /** Answers the whole record after the change. */
    async update(change: SettingsChange) {
      return t.requestJson<SettingsRecord>("/settings", { method: "PUT", json: change });
    },
  };
}
