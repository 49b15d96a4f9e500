import { toast } from "sonner";
import type { WritableSettingKey } from "../api/settings";
import { i18n } from "../i18n/i18n";
import { useSettingsStore, type SettingValue } from "../stores/settingsStore";

/**
 * Saves one backend setting the moment its control changes and says how it
 * went. The controls show the store's values, so after a failure they show
 * the stored value again.
 */
export async function saveSetting<K extends WritableSettingKey>(key: K, value: SettingValue<K>): Promise<boolean> {
  const saved = await useSettingsStore.getState().updateSetting(key, value);
  if (saved) toast.success(i18n.t("toast.settingsSaved"));
  else toast.error(i18n.t("toast.settingsSaveFailed"));
  return saved;
}
