// The update check of a page life and the one toast that offers its result.
import { toast } from "sonner";
import { DOWNLOAD_PAGE, isDesktopHost, openExternalUrl, restartApplication } from "../bridge/hostBridge";
import { checkForUpdate, checkNativeUpdate, getAppVersion, installNativeUpdate } from "../bridge/updates";
import { isNewerVersion } from "../domain/versions";
import { i18n, interfaceLanguageCode } from "../i18n/i18n";

/** The update a page life found: installable in place, or only downloadable. */
export type UpdateOffer =
  | { kind: "native"; version: string; notes: string | null }
  | { kind: "legacy"; version: string; url: string; notes: string | null };

/** Release notes in a toast are cut to this many characters. */
export const UPDATE_NOTES_LIMIT = 800;

function notesOf(answer: { notes?: unknown }): string | null {
  return typeof answer.notes === "string" ? answer.notes : null;
}

/**
 * Asks the signed updater first; only when that check fails (or outside the
 * host) reads the simple manifest and compares its version here. Never fails.
 */
export async function runUpdateCheck(language: string): Promise<UpdateOffer | null> {
  try {
    try {
      const native = await checkNativeUpdate(language);
      if (native) return { kind: "native", version: native.version, notes: notesOf(native) };
      if (isDesktopHost()) return null;
    } catch {
      // An unreachable or misconfigured updater: the simple route may still know.
    }
    const simple = await checkForUpdate(language);
    if (!simple || typeof simple.version !== "string") return null;
    if (!isNewerVersion(simple.version, await getAppVersion())) return null;
    return { kind: "legacy", version: simple.version, url: simple.url ?? DOWNLOAD_PAGE, notes: notesOf(simple) };
  } catch {
    return null;
  }
}

/** The toast that offers an update; it stays until the user closes it. */
export function showUpdateToast(offer: UpdateOffer): void {
  const description = (offer.notes ?? "").trim().slice(0, UPDATE_NOTES_LIMIT);
  toast.info(i18n.t("update.available", { version: offer.version }), {
    duration: Infinity,
    description: description === "" ? undefined : description,
    action:
      offer.kind === "native"
        ? { label: i18n.t("update.install"), onClick: () => void installUpdateWithProgress(offer.version) }
        : { label: i18n.t("update.download"), onClick: () => void openExternalUrl(offer.url) },
  });
}

/** Whole percent of a download, never above 100. */
export function downloadPercent(downloaded: number, total: number): number {
  return Math.min(100, Math.round((downloaded / total) * 100));
}

/** Installs the pending native update, reporting through one toast that is replaced in place. */
export async function installUpdateWithProgress(version: string): Promise<void> {
  const stays = { duration: Infinity };
  const id = toast.loading(i18n.t("update.downloading", { percent: 0 }), stays);
  try {
    await installNativeUpdate((downloaded, total) => {
      if (!total) return;
      toast.loading(i18n.t("update.downloading", { percent: downloadPercent(downloaded, total) }), { ...stays, id });
    });
    toast.success(i18n.t("update.installed", { version }), {
      ...stays,
      id,
      action: { label: i18n.t("update.restart"), onClick: () => void restartApplication() },
    });
  } catch {
    // Only a download address is wanted from the simple manifest now.
    const answer = await checkForUpdate(interfaceLanguageCode());
    toast.error(i18n.t("update.failed"), {
      ...stays,
      id,
      action: { label: i18n.t("update.download"), onClick: () => void openExternalUrl(answer?.url ?? DOWNLOAD_PAGE) },
    });
  }
}
