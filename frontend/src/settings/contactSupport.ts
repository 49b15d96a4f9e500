import { toast } from "sonner";
import { openExternalUrl, SUPPORT_ADDRESS, SUPPORT_MAIL_URL, writeClipboardText } from "../bridge/hostBridge";
import { i18n } from "../i18n/i18n";

/** Long enough to read the address and reach for the copy button. */
const ADDRESS_SHOWN_MS = 10_000;

/**
 * Starts a mail to support. Where no program on the system takes the mail
 * address, the host says so and nothing else would show: a new browser
 * window, the browser's way out, does not open inside the desktop window.
 * The address is then shown with a button that copies it.
 */
export async function contactSupport(): Promise<void> {
  if (await openExternalUrl(SUPPORT_MAIL_URL)) return;
  toast.error(i18n.t("settings.contactSupportFailed", { address: SUPPORT_ADDRESS }), {
    duration: ADDRESS_SHOWN_MS,
    action: { label: i18n.t("settings.copySupportAddress"), onClick: () => void copySupportAddress() },
  });
}

async function copySupportAddress(): Promise<void> {
  try {
    await writeClipboardText(SUPPORT_ADDRESS);
    toast.success(i18n.t("toast.copied"));
  } catch {
    toast.error(i18n.t("toast.copyFailed"));
  }
}
