// Copying for the user: the browser's clipboard in both settings (the page
// runs in a secure context inside the host too), with one notice per copy.
import { i18n } from "../i18n/i18n";
import { showToast } from "../notices/toasts";

/** Writes the text to the clipboard and tells the user whether it worked; never rejects. */
export async function copyToClipboard(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    showToast("error", i18n.t("toast.copyFailed"));
    return;
  }
  showToast("success", i18n.t("toast.copied"));
}

/** The copy operation of the views. */
export function useClipboard(): { copyToClipboard: (text: string) => Promise<void> } {
  return { copyToClipboard };
}
