// The one-time reminders after start: back up the encryption key (inside the
// host), or else review crash reporting. At most one shows per page life.
import { toast } from "sonner";
import { backendApi } from "../api/backendApi";
import type { SecurityStatus } from "../api/security";
import { isDesktopHost } from "../bridge/hostBridge";
import { i18n } from "../i18n/i18n";
import { useSettingsStore } from "../stores/settingsStore";
import { useUIStore } from "../stores/uiStore";
import { backUpEncryptionKey } from "../safety/keyBackup";

export const NUDGE_DURATION_MS = 15_000;

async function securityStatus(): Promise<SecurityStatus | null> {
  try {
    return await backendApi.security.status();
  } catch {
    return null;
  }
}

export async function showStartupNudges(): Promise<void> {
  if (isDesktopHost() && !useSettingsStore.getState().keyBackupDone) {
    const status = await securityStatus();
    if (status?.has_key === true && status.key_recovery_needed === false) {
      toast.info(i18n.t("keyBackup.nudge"), {
        duration: NUDGE_DURATION_MS,
        action: { label: i18n.t("keyBackup.nudgeAction"), onClick: () => void backUpEncryptionKey() },
      });
      return;
    }
  }
  const settings = useSettingsStore.getState();
  if (settings.crashReportingAvailable && !settings.crashReportingEnabled && !settings.crashHintShown) {
    // Shown once: the hint counts as seen whether or not the user follows it.
    void settings.updateSetting("crash_hint_shown", "true");
    toast.info(i18n.t("crashReports.nudge"), {
      duration: NUDGE_DURATION_MS,
      action: {
        label: i18n.t("crashReports.nudgeAction"),
        onClick: () => {
          const ui = useUIStore.getState();
          ui.setSettingsGroup("privacy");
          ui.setActiveTab("settings");
        },
      },
    });
  }
}
