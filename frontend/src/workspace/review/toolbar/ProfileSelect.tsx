import * as Select from "@radix-ui/react-select";
import { ChevronDown } from "lucide-react";
import { memo, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { backendApi, type Profile, type Rule } from "../../../api";
import { RULES_UPDATED_EVENT } from "../../../domain/rulesUpdated";
import {
  applyPresetProfile,
  applyProfile,
  CUSTOM_PROFILE_VALUE,
  matchProfileSelection,
  PRESET_VALUE_PREFIX,
  PROFILE_PRESETS,
  useAnchoredProfileStore,
} from "../../../profiles/profiles";
import { useSettingsStore } from "../../../stores/settingsStore";
import { Spinner } from "../../../ui/Spinner";
import { Tip } from "../Tip";

/**
 * The saved detection setup as a profile or preset; choosing one applies it.
 * The review's own threshold and filters play no part in what it shows.
 */
export const ProfileSelect = memo(function ProfileSelect() {
  const { t } = useTranslation();
  const [profiles, setProfiles] = useState<Profile[]>([]);
  const [rules, setRules] = useState<Rule[]>([]);
  const [busy, setBusy] = useState(false);
  const anchoredId = useAnchoredProfileStore((state) => state.anchoredId);
  const piiTypes = useSettingsStore((state) => state.defaultPiiTypes);
  const threshold = useSettingsStore((state) => state.defaultThreshold);
  const language = useSettingsStore((state) => state.detectionLanguage);
  const depth = useSettingsStore((state) => state.detectionDepth);

  useEffect(() => {
    let shown = true;
    const load = () => {
      Promise.all([backendApi.profiles.list(), backendApi.rules.list()]).then(
        ([profileList, ruleList]) => {
          if (!shown) return;
          setProfiles(profileList.profiles);
          setRules(ruleList.rules);
        },
        () => {},
      );
    };
    load();
    window.addEventListener(RULES_UPDATED_EVENT, load);
    return () => {
      shown = false;
      window.removeEventListener(RULES_UPDATED_EVENT, load);
    };
  }, []);

  const customText = t("settings.profiles.customSetup");
  const selection = matchProfileSelection(
    { piiTypes, threshold, language, depth, enabledRuleIds: rules.filter((r) => r.enabled).map((r) => String(r.id)) },
    profiles,
    anchoredId,
    customText,
  );

  let shown: string;
  if (selection.value.startsWith(PRESET_VALUE_PREFIX)) {
    shown = t(`presets.${selection.value.slice(PRESET_VALUE_PREFIX.length) as "legal"}.name`);
  } else if (selection.value === CUSTOM_PROFILE_VALUE) {
    shown = customText;
  } else {
    shown = selection.drifted ? `${selection.label} · ${t("settings.profiles.modified")}` : selection.label;
  }

  const choose = async (value: string) => {
    if (busy || value === CUSTOM_PROFILE_VALUE) return;
    if (value.startsWith(PRESET_VALUE_PREFIX)) {
      const preset = PROFILE_PRESETS.find((p) => PRESET_VALUE_PREFIX + p.id === value);
      if (!preset) return;
      setBusy(true);
      try {
        const answer = await applyPresetProfile(preset);
        useAnchoredProfileStore.getState().setAnchoredId(null);
        toast.success(t("settings.profiles.applied", { name: t(`presets.${preset.id}.name`) }));
        if (answer.rules_disabled > 0) toast.info(t("settings.profiles.presetRulesDisabled", { count: answer.rules_disabled }));
      } catch {
        toast.error(t("common.error"));
      }
      setBusy(false);
      return;
    }
    const profile = profiles.find((p) => p.id === value);
    if (!profile) return;
    setBusy(true);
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
    setBusy(false);
  };

  return (
    <Select.Root value={selection.value} onValueChange={(value) => void choose(value)} disabled={busy}>
      <Tip content={t("toolbar.profileSelect")}>
        <Select.Trigger className="tavrin-button tavrin-profile-trigger" data-variant="outline" data-size="sm" data-tour="toolbar-profile" aria-label={t("toolbar.profileSelect")}>
          <Select.Value>{shown}</Select.Value>
          <Select.Icon>{busy ? <Spinner size={14} /> : <ChevronDown size={14} aria-hidden />}</Select.Icon>
        </Select.Trigger>
      </Tip>
      <Select.Portal>
        <Select.Content className="tavrin-menu tavrin-review-menu" position="popper" sideOffset={4}>
          <Select.Viewport>
            <Select.Item className="tavrin-menu-item" value={CUSTOM_PROFILE_VALUE} disabled>
              <Select.ItemText>{customText}</Select.ItemText>
            </Select.Item>
            <Select.Separator className="tavrin-menu-separator" />
            <Select.Group>
              <Select.Label className="tavrin-review-menu__heading">{t("settings.profiles.presetsTitle")}</Select.Label>
              {PROFILE_PRESETS.map((preset) => (
                <Select.Item key={preset.id} className="tavrin-menu-item" value={PRESET_VALUE_PREFIX + preset.id}>
                  <Select.ItemText>{t(`presets.${preset.id}.name`)}</Select.ItemText>
                </Select.Item>
              ))}
            </Select.Group>
            {profiles.length > 0 && (
              <>
                <Select.Separator className="tavrin-menu-separator" />
                <Select.Group>
                  <Select.Label className="tavrin-review-menu__heading">{t("settings.profiles.yourProfilesTitle")}</Select.Label>
                  {profiles.map((profile) => (
                    <Select.Item key={profile.id} className="tavrin-menu-item" value={profile.id}>
                      <Select.ItemText>{profile.name}</Select.ItemText>
                    </Select.Item>
                  ))}
                </Select.Group>
              </>
            )}
          </Select.Viewport>
        </Select.Content>
      </Select.Portal>
    </Select.Root>
  );
});
