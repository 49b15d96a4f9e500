import { FolderOpen, Mail } from "lucide-react";
import { useTranslation } from "react-i18next";
import { isDesktopHost, openExternalUrl, openLogsDirectory, SUPPORT_MAIL_URL } from "../bridge/hostBridge";
import { Button } from "../ui/Button";

/** The two ways to get help when the application cannot go on: the logs and a mail to support. */
export function SupportActions() {
  const { t } = useTranslation();
  return (
    <div className="tavrin-row">
      {isDesktopHost() && (
        <Button variant="ghost" size="sm" onClick={() => void openLogsDirectory()}>
          <FolderOpen size={14} aria-hidden="true" />
          {t("settings.openLogs")}
        </Button>
      )}
      <Button variant="ghost" size="sm" onClick={() => void openExternalUrl(SUPPORT_MAIL_URL)}>
        <Mail size={14} aria-hidden="true" />
        {t("settings.contactSupport")}
      </Button>
    </div>
  );
}
