import { Check, Copy, Download, Plug } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import {
  getIntegrationStatus,
  installClaudeExtension,
  isDesktopHost,
  setIntegrationEnabled,
  writeClipboardText,
  type IntegrationStatus,
} from "../bridge/hostBridge";
import { Button } from "../ui/Button";
import { Switch } from "../ui/Switch";
import { SettingsSection } from "./SettingsSection";

/** Adds the product's connector to the Claude Code command-line tool; shown and copied exactly. */
export const CLAUDE_CODE_COMMAND = "claude mcp add tavrin -- npx -y @tavrin/mcp";
/** How long the copy button says "Copied". */
export const COPIED_FOR_MS = 2000;
const TOGGLE_ID = "integrations-toggle";

/**
 * The switch of the local integration for AI assistants, inside the desktop
 * host only. It mirrors the last status the host reported: until the first
 * one arrives, and while a switch request runs, it cannot be used.
 */
export function AiIntegrationsSection() {
  const { t } = useTranslation();
  const [status, setStatus] = useState<IntegrationStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [copied, setCopied] = useState(false);
  const inHost = isDesktopHost();

  useEffect(() => {
    if (!inHost) return;
    let shown = true;
    getIntegrationStatus().then(
      (answer) => {
        if (shown) setStatus(answer);
      },
      () => {},
    );
    return () => {
      shown = false;
    };
  }, [inHost]);

  if (!inHost) return null;
  const enabled = status?.enabled ?? false;

  const toggle = async (next: boolean) => {
    setBusy(true);
    try {
      setStatus(await setIntegrationEnabled(next));
    } catch {
      toast.error(t("settings.integrations.errorToggle"));
      // A failed switch is not undone as a whole: a switch-off whose setting
      // could not be saved has still taken the token away. Show what the host
      // now reports; when it cannot say, the last status stays.
      try {
        setStatus(await getIntegrationStatus());
      } catch {
        // Nothing newer to show.
      }
    } finally {
      setBusy(false);
    }
  };

  const install = async () => {
    try {
      await installClaudeExtension();
    } catch {
      toast.error(t("settings.integrations.installClaudeMissing"));
    }
  };

  const copyCommand = async () => {
    try {
      await writeClipboardText(CLAUDE_CODE_COMMAND);
    } catch {
      return;
    }
    setCopied(true);
    // Each copy starts its own timer and none is cancelled, so the first one
    // of two quick copies ends the copied state.
    window.setTimeout(() => setCopied(false), COPIED_FOR_MS);
  };

  return (
    <SettingsSection icon={Plug} title={t("settings.integrations.title")} hint={t("settings.integrations.hint")}>
      <div className="tavrin-settings__stack">
        <div className="tavrin-settings__switch-row">
          <label htmlFor={TOGGLE_ID} className="tavrin-settings__switch-label">
            {t("settings.integrations.toggle")}
          </label>
          <Switch id={TOGGLE_ID} checked={enabled} onCheckedChange={(next) => void toggle(next)} disabled={busy || status === null} />
        </div>
        <p className="tavrin-settings__note">
          {enabled ? t("settings.integrations.enabledHint") : t("settings.integrations.disabledHint")}
        </p>
        {enabled && (
          <div className="tavrin-settings__stack">
            {status?.running && (
              <p className="tavrin-settings__note" data-tone="success">
                {t("settings.integrations.statusRunning")}
              </p>
            )}
            <div>
              <Button variant="outline" size="sm" onClick={() => void install()}>
                <Download size={14} aria-hidden />
                {t("settings.integrations.installClaude")}
              </Button>
            </div>
            <div className="tavrin-settings__command-block">
              <p className="tavrin-settings__command-title">{t("settings.integrations.claudeCodeTitle")}</p>
              <p className="tavrin-settings__note">{t("settings.integrations.claudeCodeHint")}</p>
              <div className="tavrin-settings__command-row">
                <code className="tavrin-settings__command" data-testid="claude-code-command">
                  {CLAUDE_CODE_COMMAND}
                </code>
                <Button variant="ghost" size="sm" className="tavrin-settings__copy" onClick={() => void copyCommand()}>
                  {copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />}
                  {copied ? t("settings.integrations.copied") : t("settings.integrations.copyCommand")}
                </Button>
              </div>
            </div>
          </div>
        )}
        <p className="tavrin-settings__note">{t("settings.integrations.securityNote")}</p>
      </div>
    </SettingsSection>
  );
}
