import { CheckCircle2, Cpu, Download } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { WritableSettings } from "../api/settings";
import { requestModelRedownload } from "../models/redownloadRequest";
import { useSettingsStore } from "../stores/settingsStore";
import { Button } from "../ui/Button";
import { Select } from "../ui/Select";
import { saveSetting } from "./saveSetting";
import { SettingsSection } from "./SettingsSection";
import type { ModelsState } from "./useModelsState";

type ProfileChoice = "auto" | Exclude<WritableSettings["compute_profile_override"], "">;

/** The models to use, the machine's facts, and the way to download the models again. */
export function ComputeProfileSection({ models }: { models: ModelsState }) {
  const { t } = useTranslation();
  const override = useSettingsStore((state) => state.computeProfileOverride);
  const detectedProfile = useSettingsStore((state) => state.detectedProfile);
  const systemRamGb = useSettingsStore((state) => state.systemRamGb);
  const gpuAvailable = useSettingsStore((state) => state.gpuAvailable);
  const options: { value: ProfileChoice; label: string }[] = [
    { value: "auto", label: t("settings.profileAuto") },
    { value: "light", label: t("settings.profileLight") },
    { value: "standard", label: t("settings.profileStandard") },
    { value: "performance", label: t("settings.profilePerformance") },
    { value: "ultra", label: t("settings.profileUltra") },
  ];

  const downloadModels = () => {
    requestModelRedownload();
    window.location.reload();
  };

  return (
    <SettingsSection icon={Cpu} title={t("settings.computeProfile")} hint={t("settings.computeProfileHint")}>
      <Select
        value={override === "" ? "auto" : override}
        options={options}
        onValueChange={(choice) => void saveSetting("compute_profile_override", choice === "auto" ? "" : choice)}
        label={t("settings.computeProfile")}
        width="14rem"
      />
      <p className="tavrin-settings__note" data-testid="machine-facts">
        {[
          t("settings.currentProfile", { profile: detectedProfile }),
          t("settings.systemRam", { ram: systemRamGb }),
          gpuAvailable ? t("settings.gpuAvailable") : t("settings.gpuNotAvailable"),
        ].join(" \u00b7 ")}
      </p>
      <p className="tavrin-settings__note" data-tone="warning">
        {t("settings.restartRequired")}
      </p>
      {models === "complete" ? (
        <p className="tavrin-settings__note" data-tone="success">
          <CheckCircle2 size={14} aria-hidden />
          {t("settings.modelsReady")}
        </p>
      ) : (
        <div>
          <Button variant="outline" size="sm" onClick={downloadModels}>
            <Download size={14} aria-hidden />
            {t("settings.downloadModels")}
          </Button>
        </div>
      )}
    </SettingsSection>
  );
}
