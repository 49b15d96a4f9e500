import { MonitorSmartphone } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Button } from "../ui/Button";
import { SettingsSection } from "./SettingsSection";

/** Opens the move-machine guide at its choice between the old and the new machine. */
export function MoveMachineSection({ onOpenGuide }: { onOpenGuide: () => void }) {
  const { t } = useTranslation();
  return (
    <SettingsSection icon={MonitorSmartphone} title={t("settings.moveMachine")} hint={t("settings.moveMachineHint")}>
      <div>
        <Button variant="outline" size="sm" onClick={onOpenGuide}>
          <MonitorSmartphone size={14} aria-hidden />
          {t("settings.moveMachineStart")}
        </Button>
      </div>
    </SettingsSection>
  );
}
