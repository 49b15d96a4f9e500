import { create } from "zustand";

export type AppTab = "anonymize" | "deanonymize" | "settings";

interface UIState {
  /** The tab shown. */
  activeTab: AppTab;
  /** A settings group the settings tab is to open once; it sets the field back to null. */
  settingsGroup: string | null;
  /** The anonymized result was copied for a language model in this round trip. */
  hasCopiedForLLM: boolean;
  /** Text the de-anonymize tab is to show in its input. */
  deanonymizePrefillText: string | null;
  setActiveTab: (tab: AppTab) => void;
  setSettingsGroup: (group: string | null) => void;
  markCopiedForLLM: () => void;
  resetRoundTrip: () => void;
  prefillDeanonymize: (text: string) => void;
  clearDeanonymizePrefill: () => void;
}

/** The active tab and a few flags that views across the application share; one per page life. */
export const useUIStore = create<UIState>()((set) => ({
  activeTab: "anonymize",
  settingsGroup: null,
  hasCopiedForLLM: false,
  deanonymizePrefillText: null,
  setActiveTab: (activeTab) => set({ activeTab }),
  setSettingsGroup: (settingsGroup) => set({ settingsGroup }),
  markCopiedForLLM: () => set({ hasCopiedForLLM: true }),
  resetRoundTrip: () => set({ hasCopiedForLLM: false }),
  prefillDeanonymize: (deanonymizePrefillText) => set({ deanonymizePrefillText }),
  clearDeanonymizePrefill: () => set({ deanonymizePrefillText: null }),
}));
