import * as Select from "@radix-ui/react-select";
import { ChevronDown, Layers } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { ApiError, backendApi } from "../api";
import { showConfirmation } from "../bridge/hostBridge";
import { ProfileSelectMenu } from "../profiles/ProfileSelectMenu";
import { captureCurrentSetup, useAnchoredProfileStore } from "../profiles/profiles";
import { useProfileSelect } from "../profiles/useProfileSelect";
import { useRulesAndProfilesStore } from "../stores/rulesAndProfilesStore";
import { Button } from "../ui/Button";
import "../ui/Select.css";
import { ProfileActionsMenu } from "./ProfileActionsMenu";
import { ProfileNameDialog } from "./ProfileNameDialog";
import { SettingsSection } from "./SettingsSection";
import "./profiles.css";

interface NameDialogState {
  open: boolean;
  mode: "create" | "rename";
  value: string;
}

const CLOSED: NameDialogState = { open: false, mode: "create", value: "" };

function reloadLists(): void {
  void useRulesAndProfilesStore.getState().reload();
}

/**
 * The master switch of the detection settings: the profile select with the
 * presets and the user's own profiles, saving the current setup as a new
 * profile, and rename, update and delete of the anchored profile.
 */
export function ProfilesSection() {
  const { t } = useTranslation();
  const { profiles, selection, text, busy, runBusy, choose } = useProfileSelect();
  const anchored = selection.anchored;
  const [dialog, setDialog] = useState<NameDialogState>(CLOSED);
  const [saving, setSaving] = useState(false);

  /**
   * Runs a save of the name dialog. Success: its toast, the dialog closes and
   * the lists reload. Failure: the dialog stays open with the name.
   */
  const submitName = async (request: () => Promise<string>) => {
    setSaving(true);
    try {
      toast.success(await request());
      setDialog(CLOSED);
      reloadLists();
    } catch (failure) {
      const conflict = failure instanceof ApiError && failure.status === 409;
      toast.error(t(conflict ? "settings.profiles.nameConflict" : "common.error"));
    } finally {
      setSaving(false);
    }
  };

  const saveAsNew = (name: string) =>
    submitName(async () => {
      const created = await backendApi.profiles.create(await captureCurrentSetup(name));
      useAnchoredProfileStore.getState().setAnchoredId(created.id);
      return t("settings.profiles.saved", { name });
    });

  const rename = async (name: string) => {
    // The anchored profile may have gone while the dialog was open.
    if (!anchored) {
      setDialog(CLOSED);
      return;
    }
    await submitName(async () => {
      await backendApi.profiles.update(anchored.id, { name });
      return t("settings.profiles.renamed");
    });
  };

  const updateAnchored = () => {
    if (!anchored) return;
    void runBusy(async () => {
      try {
        await backendApi.profiles.update(anchored.id, await captureCurrentSetup(anchored.name));
        toast.success(t("settings.profiles.updated", { name: anchored.name }));
        reloadLists();
      } catch {
        toast.error(t("common.error"));
      }
    });
  };

  const deleteAnchored = async () => {
    if (!anchored) return;
    if (!(await showConfirmation(t("settings.profiles.deleteConfirm", { name: anchored.name })))) return;
    try {
      await backendApi.profiles.remove(anchored.id);
      useAnchoredProfileStore.getState().setAnchoredId(null);
      reloadLists();
    } catch {
      toast.error(t("common.error"));
    }
  };

  return (
    <SettingsSection icon={Layers} title={t("settings.profiles.title")} hint={t("settings.profiles.hint")}>
      <div className="tavrin-profiles__row">
        <Select.Root value={selection.value} onValueChange={(value) => void choose(value)} disabled={busy}>
          <Select.Trigger className="tavrin-input tavrin-select tavrin-profiles__select" aria-label={t("settings.profiles.title")}>
            <Select.Value>{text}</Select.Value>
            <Select.Icon className="tavrin-select__icon">
              <ChevronDown size={16} aria-hidden />
            </Select.Icon>
          </Select.Trigger>
          <ProfileSelectMenu profiles={profiles} className="tavrin-select__content" />
        </Select.Root>
        <Button variant="outline" disabled={busy} onClick={() => setDialog({ open: true, mode: "create", value: "" })}>
          {t("settings.profiles.saveAsNew")}
        </Button>
        <ProfileActionsMenu
          anchoredName={anchored?.name ?? null}
          drifted={selection.drifted}
          busy={busy}
          onUpdate={updateAnchored}
          onRename={() => setDialog({ open: true, mode: "rename", value: anchored?.name ?? "" })}
          onDelete={() => void deleteAnchored()}
        />
      </div>
      <p className="tavrin-profiles__note">{t("settings.profiles.masterHint")}</p>
      <ProfileNameDialog
        open={dialog.open}
        mode={dialog.mode}
        value={dialog.value}
        saving={saving}
        onValueChange={(value) => setDialog((current) => ({ ...current, value }))}
        onSubmit={(name) => void (dialog.mode === "create" ? saveAsNew(name) : rename(name))}
        onClose={() => setDialog(CLOSED)}
      />
    </SettingsSection>
  );
}
