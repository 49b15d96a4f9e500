import type { PiiType } from "../domain/piiTypes";
import { ALL_PII_TYPES } from "../domain/piiTypes";

/** The settings as the frontend uses them, read from the wire record. */
export interface SettingsFields {
  uiLanguage: string;
  detectionLanguage: string;
  defaultThreshold: number;
  defaultPiiTypes: PiiType[];
  /** Empty for the automatic choice. */
  computeProfileOverride: string;
  onboardingCompleted: boolean;
  onboardingTourVersion: string;
  keyBackupDone: boolean;
  detectionDepth: string;
  crashReportingEnabled: boolean;
  crashHintShown: boolean;
  systemRamGb: number;
  detectedProfile: string;
  gpuAvailable: boolean;
  crashReportingAvailable: boolean;
}

export const INITIAL_SETTINGS: SettingsFields = {
  uiLanguage: "en",
  detectionLanguage: "both",
  defaultThreshold: 0.5,
  defaultPiiTypes: [...ALL_PII_TYPES],
  computeProfileOverride: "",
  onboardingCompleted: false,
  onboardingTourVersion: "",
  keyBackupDone: false,
  detectionDepth: "thorough",
  crashReportingEnabled: false,
  crashHintShown: false,
  systemRamGb: 0,
  detectedProfile: "light",
  gpuAvailable: false,
  crashReportingAvailable: false,
};

/** The threshold when the record's text holds no number. */
export const DEFAULT_THRESHOLD = 0.5;

/**
 * Reads the leading decimal number of a text ("0.7", " 0.35 ", "0.5abc"), as
 * the threshold travels; null when there is none.
 */
export function leadingNumber(value: unknown): number | null {
  if (typeof value !== "string" && typeof value !== "number") return null;
  const parsed = Number.parseFloat(String(value));
  return Number.isFinite(parsed) ? parsed : null;
}

/** Flags travel as text: only the exact text "true" is true. */
function flag(value: unknown): boolean {
  return value === "true";
}

function text(value: unknown, current: string): string {
  return typeof value === "string" ? value : current;
}

/**
 * Reads a settings record into the store's fields. Values are taken as the
 * backend sends them, without checking them against the known choices; a
 * member of the wrong JSON type keeps the current field rather than putting a
 * wrong type into the store.
 */
export function settingsFromRecord(record: unknown, current: SettingsFields): SettingsFields {
  const r = (typeof record === "object" && record !== null ? record : {}) as Record<string, unknown>;
  return {
    uiLanguage: text(r.ui_language, current.uiLanguage),
    detectionLanguage: text(r.detection_language, current.detectionLanguage),
    defaultThreshold: leadingNumber(r.default_threshold) ?? DEFAULT_THRESHOLD,
    defaultPiiTypes: Array.isArray(r.default_pii_types) ? (r.default_pii_types as PiiType[]) : current.defaultPiiTypes,
    computeProfileOverride: text(r.compute_profile_override, current.computeProfileOverride),
    onboardingCompleted: flag(r.onboarding_completed),
    onboardingTourVersion: typeof r.onboarding_tour_version === "string" ? r.onboarding_tour_version : "",
    keyBackupDone: flag(r.key_backup_done),
    detectionDepth: text(r.detection_depth, current.detectionDepth),
    crashReportingEnabled: flag(r.crash_reporting_enabled),
    crashHintShown: flag(r.crash_hint_shown),
    systemRamGb: typeof r.system_ram_gb === "number" ? r.system_ram_gb : current.systemRamGb,
    detectedProfile: text(r.detected_profile, current.detectedProfile),
    gpuAvailable: typeof r.gpu_available === "boolean" ? r.gpu_available : current.gpuAvailable,
    crashReportingAvailable: r.crash_reporting_available === true,
  };
}
