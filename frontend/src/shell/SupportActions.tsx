import { FolderOpen, Mail } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import {
  isDesktopHost,
  openExternalUrl,
  openLogsDirectory,
  SUPPORT_ADDRESS,
  SUPPORT_MAIL_URL,
  writeClipboardText,
} from "../bridge/hostBridge";
import { Button } from "../ui/Button";

type CopyState = "idle" | "copied" | "failed";

/**
 * The two ways to get help when the application cannot go on: the logs and a
 * mail to support. These screens stand in place of the application and have
 * no toast area, so where no program takes the mail address the address is
 * written out below the buttons, with a button that copies it.
 */
export function SupportActions() {
  const { t } = useTranslation();
  const [mailFailed, setMailFailed] = useState(false);
  const [copy, setCopy] = useState<CopyState>("idle");

  const mailSupport = async () => {
    if (!(await openExternalUrl(SUPPORT_MAIL_URL))) setMailFailed(true);
  };
  const copyAddress = async () => {
    try {
      await writeClipboardText(SUPPORT_ADDRESS);
      setCopy("copied");
    } catch {
      setCopy("failed");
    }
  };

  return (
    <>
      <div className="tavrin-row">
        {isDesktopHost() && (
          <Button variant="ghost" size="sm" onClick={() => void openLogsDirectory()}>
            <FolderOpen size={14} aria-hidden="true" />
            {t("settings.openLogs")}
          </Button>
        )}
        <Button variant="ghost" size="sm" onClick={() => void mailSupport()}>
          <Mail size={14} aria-hidden="true" />
          {t("settings.contactSupport")}
        </Button>
      </div>
      {mailFailed && (
        <div className="tavrin-row" role="alert">
          <span>{t("settings.contactSupportFailed", { address: SUPPORT_ADDRESS })}</span>
          <Button variant="outline" size="sm" onClick={() => void copyAddress()}>
            {copy === "idle" ? t("settings.copySupportAddress") : t(copy === "copied" ? "toast.copied" : "toast.copyFailed")}
          </Button>
        </div>
      )}
    </>
  );
}
