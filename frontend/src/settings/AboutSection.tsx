import { BookOpen, FolderOpen, Info, Mail } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { isDesktopHost, LOGS_PATH_HINT, openExternalUrl, openLogsDirectory } from "../bridge/hostBridge";
import { interfaceLanguageCode } from "../i18n/i18n";
import { useAppVersion } from "../shell/useAppVersion";
import { useSettingsStore } from "../stores/settingsStore";
import { useTourStore } from "../tour/tourStore";
import { Button } from "../ui/Button";
import { contactSupport } from "./contactSupport";
import { LEGAL_LINKS, legalPageUrl } from "./legalLinks";
import { SettingsSection } from "./SettingsSection";
import { WhatsNewDialog } from "./WhatsNewDialog";

/** Version and what's new, the local-processing promise, help, and the legal pages. */
export function AboutSection() {
  const { t, i18n } = useTranslation();
  const version = useAppVersion();
  const crashReportingAvailable = useSettingsStore((state) => state.crashReportingAvailable);
  const [whatsNewOpen, setWhatsNewOpen] = useState(false);
  const language = interfaceLanguageCode(i18n);

  const openLogs = async () => {
    if (!(await openLogsDirectory())) toast.info(t("settings.logsPathHint", { path: LOGS_PATH_HINT }));
  };

  return (
    <SettingsSection icon={Info} title={t("settings.about")}>
      <div className="tavrin-settings__row">
        <span className="tavrin-settings__badge" data-testid="settings-version">
          {t("settings.version", { version: version || "\u2013" })}
        </span>
        <button type="button" className="tavrin-text-button" onClick={() => setWhatsNewOpen(true)}>
          {t("settings.whatsNew")}
        </button>
      </div>
      <p className="tavrin-settings__text">{t("settings.localPromise")}</p>
      {crashReportingAvailable && <p className="tavrin-settings__text">{t("settings.localPromiseCrashNote")}</p>}
      <div className="tavrin-settings__row">
        <Button variant="outline" size="sm" onClick={() => useTourStore.getState().start()}>
          <BookOpen size={14} aria-hidden />
          {t("settings.showTour")}
        </Button>
        <Button variant="outline" size="sm" onClick={() => void contactSupport()}>
          <Mail size={14} aria-hidden />
          {t("settings.contactSupport")}
        </Button>
        {isDesktopHost() && (
          <Button variant="outline" size="sm" onClick={() => void openLogs()}>
            <FolderOpen size={14} aria-hidden />
            {t("settings.openLogs")}
          </Button>
        )}
      </div>
      <div className="tavrin-settings__row">
        {LEGAL_LINKS.map((link) => (
          <button
            key={link.labelKey}
            type="button"
            className="tavrin-text-button"
            onClick={() => void openExternalUrl(legalPageUrl(link, language))}
          >
            {t(link.labelKey)}
          </button>
        ))}
      </div>
      <WhatsNewDialog open={whatsNewOpen} onOpenChange={setWhatsNewOpen} />
    </SettingsSection>
  );
}
