import type { PiiType } from "../domain/piiTypes";
import type { Transport } from "./transport";

/**
 * The settings record as it crosses the wire. Flags travel as the texts
 * "true"/"false" and the threshold as text; `default_pii_types` is the only
 * array. The last four members are the backend's alone and never written.
 */
export interface SettingsRecord {
  ui_language: string;
  detection_language: string;
  default_threshold: string;
  default_pii_types: PiiType[];
  compute_profile_override: string;
  onboarding_completed: string;
  onboarding_tour_version?: string | null;
  key_backup_done: string;
  detection_depth: string;
  crash_reporting_enabled: string;
  crash_hint_shown: string;
  system_ram_gb: number;
  detected_profile: string;
  gpu_available: boolean;
  crash_reporting_available: boolean;
}

/** The members the frontend writes, each with its wire value. */
export type WritableSettingKey = Exclude<
  keyof SettingsRecord,
  "system_ram_gb" | "detected_profile" | "gpu_available" | "crash_reporting_available"
>;

export type SettingValue<K extends WritableSettingKey> = K extends "default_pii_types" ? PiiType[] : string;

/** A PUT body: exactly one member. */
export type SettingsChange = { [K in WritableSettingKey]: { [P in K]: SettingValue<K> } }[WritableSettingKey];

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

/** The PUT body for one setting. */
export function settingsChange<K extends WritableSettingKey>(key: K, value: SettingValue<K>): SettingsChange {
  // A computed key widens to an index signature; the key/value pairing is
  // already checked by the parameters.
  return { [key]: value } as unknown as SettingsChange;
}
