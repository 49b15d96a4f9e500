import { toast } from "sonner";
import { backendApi } from "../api/backendApi";
import { pickExportPath, saveExport } from "../bridge/saveBridge";
import { i18n } from "../i18n/i18n";
import { useSettingsStore } from "../stores/settingsStore";

export const KEY_BACKUP_FILE_NAME = "tavrin-encryption-key.txt";

/**
 * Saves the database key where the user chooses and remembers that a backup
 * exists, only once the file was written. A cancelled dialog or an unsaved
 * file ends silently (the save bridge shows its own failures).
 */
export async function backUpEncryptionKey(): Promise<void> {
  try {
    const target = await pickExportPath(KEY_BACKUP_FILE_NAME);
    if (!target) return;
    const { key_base64 } = await backendApi.security.exportKey();
    const result = await saveExport(target, { kind: "text", text: key_base64 });
    if (!result.saved) return;
    await useSettingsStore.getState().updateSetting("key_backup_done", "true");
    toast.success(i18n.t("settings.keyBackedUp"));
  } catch {
    toast.error(i18n.t("common.error"));
  }
}
