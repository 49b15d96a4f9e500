import { useCallback, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { useRulesAndProfilesStore } from "../stores/rulesAndProfilesStore";
import { useSettingsStore } from "../stores/settingsStore";
import {
  applyPresetProfile,
  applyProfile,
  CUSTOM_PROFILE_VALUE,
  matchProfileSelection,
  PRESET_VALUE_PREFIX,
  PROFILE_PRESETS,
  profileSelectionText,
  useAnchoredProfileStore,
} from "./profiles";
import { useFollowRuleLists } from "./useFollowRuleLists";

/**
 * What a profile select shows and does, for the settings section and the
 * review toolbar alike: the entry the saved setup matches, its closed text,
 * and applying the entry the user chooses. Each select keeps its own busy
 * flag; `runBusy` lets its owner hold it for other work too.
 */
export function useProfileSelect() {
  const { t } = useTranslation();
  useFollowRuleLists("all");
  const profiles = useRulesAndProfilesStore((state) => state.profiles);
  const rules = useRulesAndProfilesStore((state) => state.rules);
  const anchoredId = useAnchoredProfileStore((state) => state.anchoredId);
  const piiTypes = useSettingsStore((state) => state.defaultPiiTypes);
  const threshold = useSettingsStore((state) => state.defaultThreshold);
  const language = useSettingsStore((state) => state.detectionLanguage);
  const depth = useSettingsStore((state) => state.detectionDepth);
  const [busy, setBusy] = useState(false);

  const enabledRuleIds = useMemo(() => rules.filter((r) => r.enabled).map((r) => String(r.id)), [rules]);
  const selection = matchProfileSelection(
    { piiTypes, threshold, language, depth, enabledRuleIds },
    profiles,
    anchoredId,
    t("settings.profiles.customSetup"),
  );

  const runBusy = useCallback(async (work: () => Promise<void>) => {
    setBusy(true);
    try {
      await work();
    } finally {
      setBusy(false);
    }
  }, []);

  const applyPreset = async (value: string) => {
    const preset = PROFILE_PRESETS.find((p) => PRESET_VALUE_PREFIX + p.id === value);
    if (!preset) return;
    await runBusy(async () => {
      try {
        const answer = await applyPresetProfile(preset);
        useAnchoredProfileStore.getState().setAnchoredId(null);
        toast.success(t("settings.profiles.applied", { name: t(`presets.${preset.id}.name`) }));
        if (answer.rules_disabled > 0) {
          toast.info(t("settings.profiles.presetRulesDisabled", { count: answer.rules_disabled }));
        }
      } catch {
        toast.error(t("common.error"));
      }
    });
  };

  const applyOwn = async (value: string) => {
    const profile = profiles.find((p) => p.id === value);
    if (!profile) return;
    await runBusy(async () => {
      try {
        const answer = await applyProfile(profile);
        useAnchoredProfileStore.getState().setAnchoredId(profile.id);
        toast.success(t("settings.profiles.applied", { name: profile.name }));
        if (answer.missing_rule_ids.length > 0) {
          toast.info(t("settings.profiles.missingRules", { count: answer.missing_rule_ids.length }));
        }
      } catch {
        toast.error(t("common.error"));
      }
    });
  };

  /** Applies the chosen entry; the current entry and the custom entry do nothing. */
  const choose = async (value: string) => {
    if (busy || value === CUSTOM_PROFILE_VALUE || value === selection.value) return;
    await (value.startsWith(PRESET_VALUE_PREFIX) ? applyPreset(value) : applyOwn(value));
  };

  return { profiles, selection, text: profileSelectionText(selection, t), busy, runBusy, choose };
}
