import { toast } from "sonner";
import { backendApi } from "../api/backendApi";
import { pickExportPath, saveExport } from "../bridge/saveBridge";
import { credentialStoreTextOr } from "../i18n/credentialStoreText";
import { i18n } from "../i18n/i18n";
import { useSettingsStore } from "../stores/settingsStore";

export const KEY_BACKUP_FILE_NAME = "tavrin-encryption-key.txt";

/**
 * Saves the database key where the user chooses and remembers that a backup
 * exists, only once the file was written; answers whether it was. The key is
 * asked for only after the user chose the target, and lives no longer than
 * this call. A cancelled dialog or an unsaved file ends silently (the save
 * bridge shows its own failures); `onSaved` runs before the success toast.
 */
export async function backUpEncryptionKey(onSaved?: () => void): Promise<boolean> {
  try {
    const target = await pickExportPath(KEY_BACKUP_FILE_NAME);
    if (!target) return false;
    const { key_base64 } = await backendApi.security.exportKey();
    const result = await saveExport(target, { kind: "text", text: key_base64 });
    if (!result.saved) return false;
    // The reminder reads the flag; the backup itself is done whether or not it is stored.
    void useSettingsStore.getState().updateSetting("key_backup_done", "true");
    onSaved?.();
    toast.success(i18n.t("settings.keyBackedUp"));
    return true;
  } catch (failure) {
    toast.error(credentialStoreTextOr(failure, i18n.t("common.error")));
    return false;
  }
}
