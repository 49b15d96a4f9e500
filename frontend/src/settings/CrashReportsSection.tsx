import * as Dialog from "@radix-ui/react-dialog";
import { Eye, LifeBuoy } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { backendApi, type CrashReportSamples } from "../api";
import { openExternalUrl } from "../bridge/hostBridge";
import { useSettingsStore } from "../stores/settingsStore";
import { Button } from "../ui/Button";
import { DialogCloseControl } from "../ui/DialogCloseControl";
import { Spinner } from "../ui/Spinner";
import { Switch } from "../ui/Switch";
import "../ui/dialog.css";
import { LEGAL_LINKS, legalPageUrl } from "./legalLinks";
import { saveSetting } from "./saveSetting";
import { SettingsSection } from "./SettingsSection";
import "./dataSafety.css";
import { DialogContent } from "../ui/DialogContent";

type Samples = CrashReportSamples["samples"];

/** The three sources of reports, in the order the sample dialog shows them. */
const SAMPLE_SOURCES = [
  { source: "backend", labelKey: "settings.crashReports.sampleBackend" },
  { source: "host", labelKey: "settings.crashReports.sampleHost" },
  { source: "frontend", labelKey: "settings.crashReports.sampleFrontend" },
] as const;

/** The privacy policy is the maker's English page. */
const PRIVACY_POLICY_URL = legalPageUrl(LEGAL_LINKS.find((link) => link.labelKey === "settings.legalPrivacy")!, "en");

/** A sample as the report's JSON, two spaces a level; a missing source shows nothing. */
function sampleText(sample: unknown): string {
  return sample === undefined ? "" : JSON.stringify(sample, null, 2);
}

/** The number of reports waiting, asked for only while reporting is available and on. */
function useQueuedCount(available: boolean, enabled: boolean): number {
  const asking = available && enabled;
  const [count, setCount] = useState(0);
  const [wasAsking, setWasAsking] = useState(asking);
  // Switching off deletes the waiting reports: the count goes at once, and
  // after switching on again only a new answer brings one back, so a count
  // from before never shows, not even while that answer is on its way.
  if (wasAsking !== asking) {
    setWasAsking(asking);
    setCount(0);
  }
  useEffect(() => {
    if (!asking) return;
    let live = true;
    backendApi.crashReports.status().then(
      (status) => {
        if (live) setCount(status.queued_count);
      },
      // A failed request keeps the count it had.
      () => {},
    );
    return () => {
      live = false;
    };
  }, [asking]);
  return asking ? count : 0;
}

/** The crash-report switch, the reports waiting and complete sample reports; only where reporting is offered. */
export function CrashReportsSection() {
  const { t } = useTranslation();
  const available = useSettingsStore((state) => state.crashReportingAvailable);
  const enabled = useSettingsStore((state) => state.crashReportingEnabled);
  const queued = useQueuedCount(available, enabled);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [samples, setSamples] = useState<Samples | null>(null);
  const [loadingSamples, setLoadingSamples] = useState(false);

  if (!available) return null;

  const showSamples = async () => {
    setDialogOpen(true);
    if (samples || loadingSamples) return;
    setLoadingSamples(true);
    try {
      setSamples((await backendApi.crashReports.samples()).samples);
    } catch {
      toast.error(t("settings.crashReports.loadFailed"));
      setDialogOpen(false);
    } finally {
      setLoadingSamples(false);
    }
  };

  return (
    <SettingsSection icon={LifeBuoy} title={t("settings.crashReports.title")} hint={t("settings.crashReports.hint")}>
      <div className="tavrin-settings__switch-row">
        <label htmlFor="crash-reporting-toggle" className="tavrin-settings__switch-label">
          {t("settings.crashReports.toggle")}
        </label>
        <Switch
          id="crash-reporting-toggle"
          checked={enabled}
          onCheckedChange={(on) => void saveSetting("crash_reporting_enabled", on ? "true" : "false")}
        />
      </div>
      <p className="tavrin-settings__text">{t("settings.crashReports.description")}</p>
      <p className="tavrin-settings__text">
        {t("settings.crashReports.disabledNote")}{" "}
        <button type="button" className="tavrin-text-button" onClick={() => void openExternalUrl(PRIVACY_POLICY_URL)}>
          {t("settings.crashReports.privacyLink")}
        </button>
      </p>
      {enabled && queued > 0 && (
        <p className="tavrin-settings__note" data-testid="crash-reports-queued">
          {t("settings.crashReports.queued", { count: queued })}
        </p>
      )}
      <div>
        <Button variant="outline" size="sm" onClick={() => void showSamples()}>
          <Eye size={14} aria-hidden />
          {t("settings.crashReports.viewSample")}
        </Button>
      </div>
      <Dialog.Root open={dialogOpen} onOpenChange={setDialogOpen}>
        <Dialog.Portal>
          <Dialog.Overlay className="tavrin-dialog__overlay" />
          <DialogContent className="tavrin-dialog__content tavrin-crash-samples">
            <Dialog.Title className="tavrin-dialog__title">{t("settings.crashReports.sampleTitle")}</Dialog.Title>
            <Dialog.Description className="tavrin-dialog__description">
              {t("settings.crashReports.sampleDescription")}
            </Dialog.Description>
            {loadingSamples && <Spinner />}
            {samples && (
              <div className="tavrin-crash-samples__list">
                {SAMPLE_SOURCES.map(({ source, labelKey }) => (
                  <div key={source} className="tavrin-crash-samples__sample" data-testid={`crash-sample-${source}`}>
                    <p className="tavrin-crash-samples__label">{t(labelKey)}</p>
                    <pre className="tavrin-crash-samples__json">{sampleText(samples[source])}</pre>
                  </div>
                ))}
              </div>
            )}
            <DialogCloseControl />
          </DialogContent>
        </Dialog.Portal>
      </Dialog.Root>
    </SettingsSection>
  );
}
