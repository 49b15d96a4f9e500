import { create } from "zustand";
import { backendApi } from "../api/backendApi";
import { settingsChange, type WritableSettingKey, type WritableSettings } from "../api/settings";
import { cacheLanguage, i18n } from "../i18n/i18n";
import { INITIAL_SETTINGS, leadingNumber, settingsFromRecord, type SettingsFields } from "./settingsRecord";

export type { SettingsFields } from "./settingsRecord";

/**
 * A setting's new value, or how to make it from the settings as they stand
 * once every earlier write has been answered.
 */
export type SettingValue<K extends WritableSettingKey> = WritableSettings[K] | ((latest: SettingsFields) => WritableSettings[K]);

interface SettingsState extends SettingsFields {
  /** True once the first load ended, successfully or not. */
  isLoaded: boolean;
  /** Reads the settings from the backend; never fails. */
  loadSettings: () => Promise<void>;
  /**
   * Writes one setting and takes the backend's answer as the new truth.
   * Resolves false on any failure; never rejects. A change that depends on
   * the current value (a list with one entry more or less) is given as a
   * function, so quick changes build on each other instead of on a value an
   * earlier write is about to replace.
   */
  updateSetting: <K extends WritableSettingKey>(key: K, value: SettingValue<K>) => Promise<boolean>;
}

type ThresholdSink = (threshold: number) => void;

let confidenceThresholdSink: ThresholdSink = () => {};

/**
 * Where loaded and stored thresholds go: the detection store registers its
 * `setConfidenceThreshold` here, so this store need not import it.
 */
export function connectConfidenceThreshold(sink: ThresholdSink): void {
  confidenceThresholdSink = sink;
}

// Updates run one after another. Each answer carries every field, so two
// writes in flight at once could land in either order and an older answer
// would overwrite a newer value; a slider moved quickly must end on its last
// position, and the backend must store them in the order they were made.
// A value given as a function is made only when its turn comes, from the
// store as the earlier answers left it.
let pendingUpdates: Promise<unknown> = Promise.resolve();

export const useSettingsStore = create<SettingsState>()((set, get) => ({
  ...INITIAL_SETTINGS,
  isLoaded: false,

  loadSettings: async () => {
    try {
      const record = await backendApi.settings.get();
      const fields = settingsFromRecord(record, get());
      set({ ...fields, isLoaded: true });
      confidenceThresholdSink(fields.defaultThreshold);
      if (i18n.language !== fields.uiLanguage) await i18n.changeLanguage(fields.uiLanguage);
    } catch {
      set({ isLoaded: true });
    }
  },

  updateSetting: (key, value) => {
    const run = async (): Promise<boolean> => {
      try {
        const sent = typeof value === "function" ? value(get()) : value;
        const record = await backendApi.settings.update(settingsChange(key, sent));
        // The machine facts are read on load only.
        const { systemRamGb, detectedProfile, gpuAvailable } = get();
        set({ ...settingsFromRecord(record, get()), systemRamGb, detectedProfile, gpuAvailable });
        if (key === "default_threshold") {
          const stored = leadingNumber(record.default_threshold);
          if (stored !== null) confidenceThresholdSink(stored);
        }
        if (key === "ui_language" && typeof sent === "string") {
          await i18n.changeLanguage(sent);
          cacheLanguage(sent);
        }
        return true;
      } catch {
        return false;
      }
    };
    const result = pendingUpdates.then(run);
    pendingUpdates = result;
    return result;
  },
}));
