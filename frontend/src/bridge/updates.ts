// The application's version and the host's two update routes: the signed
// native updater, and the simple version manifest that only offers a link.
import { getVersion, invoke, isDesktopHost, listen } from "./index";
import { safeDownloadUrl } from "./hostBridge";

/** The configured version, answered when the host cannot say. */
export const FALLBACK_VERSION = "1.0.8";

export interface NativeUpdateInfo {
  version: string;
  notes?: string | null;
  /** Simple route only: where the new version can be downloaded. */
  url?: string;
}

let versionResult: Promise<string> | null = null;

/** The running version, asked once per page life; never fails. */
export function getAppVersion(): Promise<string> {
  versionResult ??= (async () => {
    if (!isDesktopHost()) return FALLBACK_VERSION;
    try {
      return await getVersion();
    } catch {
      return FALLBACK_VERSION;
    }
  })();
  return versionResult;
}

/** Newer version from the signed updater, or null; a failing check fails. */
export async function checkNativeUpdate(language = "en"): Promise<NativeUpdateInfo | null> {
  if (!isDesktopHost()) return null;
  return (await invoke<NativeUpdateInfo | null>("check_native_update", { language })) ?? null;
}

/** The simple manifest's version with a trusted download address, or null; never fails. */
export async function checkForUpdate(language = "en"): Promise<NativeUpdateInfo | null> {
  if (!isDesktopHost()) return null;
  try {
    const answer = await invoke<NativeUpdateInfo | null>("check_for_update", { language });
    if (!answer) return null;
    return { ...answer, url: safeDownloadUrl(typeof answer.url === "string" ? answer.url : "") };
  } catch {
    return null;
  }
}

export interface DownloadProgress {
  downloaded: number;
  total: number | null;
}

/** Downloads, verifies and installs the pending update, reporting progress while it runs. */
export async function installNativeUpdate(onProgress: (downloaded: number, total: number | null) => void): Promise<void> {
  const unlisten = await listen<DownloadProgress>("update-download-progress", (event) =>
    onProgress(event.payload.downloaded, event.payload.total ?? null),
  );
  try {
    await invoke("install_native_update");
  } finally {
    unlisten();
  }
}
