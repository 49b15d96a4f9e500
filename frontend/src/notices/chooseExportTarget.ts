import { toast } from "sonner";
import { pickExportPath, type SaveTarget } from "../bridge/saveBridge";
import { i18n } from "../i18n/i18n";

/**
 * Asks where an export goes before anything is fetched for it: the target,
 * or null when the user cancelled or the dialog failed (the failure has then
 * been shown).
 */
export async function chooseExportTarget(filename: string): Promise<SaveTarget | null> {
  try {
    return await pickExportPath(filename);
  } catch {
    toast.error(i18n.t("toast.saveFailed"));
    return null;
  }
}
