import { Info, ShieldCheck, SlidersHorizontal, type LucideIcon } from "lucide-react";

export type SettingsGroupId = "general" | "detection" | "privacy";

export interface SettingsGroup {
  id: SettingsGroupId;
  icon: LucideIcon;
  labelKey: "settings.groupGeneral" | "settings.groupDetection" | "settings.groupPrivacy";
}

/** The settings tab's navigation, in the order it shows the groups. */
export const SETTINGS_GROUPS: readonly SettingsGroup[] = [
  { id: "general", icon: Info, labelKey: "settings.groupGeneral" },
  { id: "detection", icon: SlidersHorizontal, labelKey: "settings.groupDetection" },
  { id: "privacy", icon: ShieldCheck, labelKey: "settings.groupPrivacy" },
];

export function isSettingsGroupId(value: string): value is SettingsGroupId {
  return SETTINGS_GROUPS.some((group) => group.id === value);
}
