// Detection profiles: the four built-in presets, which entry the current
// detection setup corresponds to, and applying a preset or an own profile.
// Shared by every profile select of the page.
import type { TFunction } from "i18next";
import { create } from "zustand";
import { backendApi } from "../api/backendApi";
import type { DetectionDepth, DetectionLanguage, Profile, ProfileFields } from "../api/profiles";
import type { PiiType } from "../domain/piiTypes";
import { announceRulesUpdated } from "../domain/rulesUpdated";
import { useDetectionStore } from "../stores/detectionStore";
import { useRulesAndProfilesStore } from "../stores/rulesAndProfilesStore";
import { useSettingsStore } from "../stores/settingsStore";

export type PresetId = "legal" | "medical" | "hr" | "financial";

export interface ProfilePreset {
  id: PresetId;
  piiTypes: readonly PiiType[];
  threshold: number;
  language: DetectionLanguage;
  depth: DetectionDepth;
}

function preset(id: PresetId, piiTypes: readonly PiiType[]): ProfilePreset {
  return { id, piiTypes, threshold: 0.5, language: "both", depth: "thorough" };
}

/** In select and matching order. Their names are the translations `presets.<id>.name`. */
export const PROFILE_PRESETS: readonly ProfilePreset[] = [
  preset("legal", [
    "PERSON", "ORGANIZATION", "ADDRESS", "LOCATION", "DATE", "EMAIL", "PHONE", "IBAN", "BANK_ACCOUNT", "TAX_ID",
    "VAT_ID", "COMPANY_REG", "ID_CARD", "URL", "CASE_NUMBER", "LICENSE_PLATE", "VIN", "MONETARY_VALUE", "OTHER",
  ]),
  preset("medical", ["PERSON", "ADDRESS", "LOCATION", "DATE", "PHONE", "EMAIL", "SSN", "ID_CARD", "ORGANIZATION", "OTHER"]),
  preset("hr", [
    "PERSON", "EMAIL", "PHONE", "ADDRESS", "DATE", "TAX_ID", "SSN", "IBAN", "BANK_ACCOUNT", "ID_CARD", "ORGANIZATION",
    "LOCATION", "MONETARY_VALUE", "OTHER",
  ]),
  preset("financial", [
    "PERSON", "ORGANIZATION", "IBAN", "BANK_ACCOUNT", "CREDIT_CARD", "TAX_ID", "VAT_ID", "COMPANY_REG", "ADDRESS",
    "EMAIL", "PHONE", "DATE", "ID_CARD", "MONETARY_VALUE", "OTHER",
  ]),
];

/** The select value of a setup that matches no entry (a disabled entry). */
export const CUSTOM_PROFILE_VALUE = "__custom__";
/** Prefix of a preset's select value. */
export const PRESET_VALUE_PREFIX = "preset:";

/** The current setup as the matching compares it. */
export interface DetectionSetup {
  piiTypes: readonly string[];
  threshold: number;
  language: string;
  depth: string;
  /** Ids of the enabled rules, in rule-list order. */
  enabledRuleIds: readonly string[];
}

export interface ProfileSelection {
  value: string;
  label: string;
  anchored: Profile | null;
  matchedProfile: Profile | null;
  matchedPreset: ProfilePreset | null;
  /** The anchored profile is shown although the setup no longer matches it. */
  drifted: boolean;
}

/** Same length and every entry of the setup's list in the other; order does not matter. */
function sameMembers(setup: readonly string[], other: readonly string[]): boolean {
  if (setup.length !== other.length) return false;
  const members = new Set(other);
  return setup.every((entry) => members.has(entry));
}

function sameThreshold(a: number, b: number): boolean {
  return Math.abs(a - b) < 1e-9;
}

export function matchProfileSelection(
  setup: DetectionSetup,
  profiles: readonly Profile[],
  anchoredId: string | null,
  fallbackLabel: string,
): ProfileSelection {
  const matchedProfile =
    profiles.find(
      (p) =>
        sameMembers(setup.piiTypes, p.pii_types) &&
        sameThreshold(setup.threshold, p.threshold) &&
        p.detection_language === setup.language &&
        p.detection_depth === setup.depth &&
        sameMembers(setup.enabledRuleIds, p.rule_ids.map(String)),
    ) ?? null;
  const matchedPreset =
    setup.enabledRuleIds.length > 0
      ? null
      : (PROFILE_PRESETS.find(
          (p) =>
            sameMembers(setup.piiTypes, p.piiTypes) &&
            sameThreshold(setup.threshold, p.threshold) &&
            p.language === setup.language &&
            p.depth === setup.depth,
        ) ?? null);
  const anchored = anchoredId === null ? null : (profiles.find((p) => p.id === anchoredId) ?? null);
  const drifted = anchored !== null && matchedProfile === null && matchedPreset === null;
  const base = { anchored, matchedProfile, matchedPreset, drifted };
  if (matchedProfile) return { ...base, value: matchedProfile.id, label: matchedProfile.name };
  if (matchedPreset) return { ...base, value: PRESET_VALUE_PREFIX + matchedPreset.id, label: "" };
  if (anchored) return { ...base, value: anchored.id, label: anchored.name };
  return { ...base, value: CUSTOM_PROFILE_VALUE, label: fallbackLabel };
}

/**
 * What a closed profile select shows: a preset's name, the fallback text, or
 * the profile's name, marked "modified" while the setup drifted from it.
 */
export function profileSelectionText(selection: ProfileSelection, t: TFunction): string {
  if (selection.value.startsWith(PRESET_VALUE_PREFIX)) {
    return t(`presets.${selection.value.slice(PRESET_VALUE_PREFIX.length) as PresetId}.name`);
  }
  if (selection.value === CUSTOM_PROFILE_VALUE) return t("settings.profiles.customSetup");
  return selection.drifted ? `${selection.label} · ${t("settings.profiles.modified")}` : selection.label;
}

/** After the backend applied a setup: settings re-read, the review follows, listeners reload. */
async function takeOver(threshold: number, piiTypes: readonly PiiType[]): Promise<void> {
  await useSettingsStore.getState().loadSettings();
  const detection = useDetectionStore.getState();
  detection.setConfidenceThreshold(threshold);
  detection.setEnabledTypes([...piiTypes]);
  announceRulesUpdated();
}

/** Applies a preset (which switches every rule off); a failed request changes nothing. */
export async function applyPresetProfile(preset: ProfilePreset): Promise<{ rules_disabled: number }> {
  const answer = await backendApi.profiles.applyPreset(preset.piiTypes, preset.threshold, preset.language, preset.depth);
  await takeOver(preset.threshold, preset.piiTypes);
  return answer;
}

/** Applies an own profile with the values the caller holds; a failed request changes nothing. */
export async function applyProfile(profile: Profile): Promise<{ missing_rule_ids: string[] }> {
  const answer = await backendApi.profiles.apply(profile.id);
  await takeOver(profile.threshold, profile.pii_types);
  return answer;
}

/**
 * The saved detection defaults and the enabled rules as a profile of the
 * given name. The rules are read again first; when that fails, the last
 * known list counts.
 */
export async function captureCurrentSetup(name: string): Promise<ProfileFields> {
  await useRulesAndProfilesStore.getState().reloadRules();
  const settings = useSettingsStore.getState();
  return {
    name,
    pii_types: [...settings.defaultPiiTypes],
    threshold: settings.defaultThreshold,
    detection_language: settings.detectionLanguage as DetectionLanguage,
    detection_depth: settings.detectionDepth as DetectionDepth,
    rule_ids: useRulesAndProfilesStore.getState().rules.filter((rule) => rule.enabled).map((rule) => rule.id),
  };
}

interface AnchoredProfileState {
  /** The own profile applied or saved last; not kept across page loads. */
  anchoredId: string | null;
  setAnchoredId: (id: string | null) => void;
}

export const useAnchoredProfileStore = create<AnchoredProfileState>()((set) => ({
  anchoredId: null,
  setAnchoredId: (id) => set({ anchoredId: id }),
}));
