import { pickExportPath, reportSaveFailure, type SaveTarget } from "./saveBridge";

/**
 * Asks where an export goes before anything is fetched for it: the target,
 * or null when the user cancelled or the dialog failed (the failure has then
 * been shown).
 */
export async function chooseExportTarget(filename: string): Promise<SaveTarget | null> {
  try {
    return await pickExportPath(filename);
  } catch (failure) {
    reportSaveFailure(failure);
    return null;
  }
}
