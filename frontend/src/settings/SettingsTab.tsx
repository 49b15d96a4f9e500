import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useSettingsStore } from "../stores/settingsStore";
import { useUIStore } from "../stores/uiStore";
import { DetectionGroup } from "./DetectionGroup";
import { GeneralGroup } from "./GeneralGroup";
import { MoveMachineDialog } from "./MoveMachineDialog";
import type { MoveMachinePath } from "./moveMachinePath";
import { PrivacyGroup } from "./PrivacyGroup";
import { isSettingsGroupId, SETTINGS_GROUPS, type SettingsGroupId } from "./settingsGroups";
import "./settings.css";
import { useModelsState } from "./useModelsState";

interface MoveGuide {
  open: boolean;
  initialPath?: MoveMachinePath;
}

/**
 * The settings tab: a navigation of three groups and the active group's
 * sections. Its content is created each time the tab is shown, so it starts
 * on General unless another part of the application asked for a group.
 */
export default function SettingsTab() {
  const { t } = useTranslation();
  const isLoaded = useSettingsStore((state) => state.isLoaded);
  const requestedGroup = useUIStore((state) => state.settingsGroup);
  const [group, setGroup] = useState<SettingsGroupId>("general");
  const [moveGuide, setMoveGuide] = useState<MoveGuide>({ open: false });
  const models = useModelsState();

  // A group request is used once, also while the settings still load. The
  // group changes during the render, so the requested group is the first one
  // drawn; the request is then cleared.
  if (requestedGroup !== null && isSettingsGroupId(requestedGroup) && requestedGroup !== group) {
    setGroup(requestedGroup);
  }
  useEffect(() => {
    if (requestedGroup !== null) useUIStore.getState().setSettingsGroup(null);
  }, [requestedGroup]);

  const openMoveGuide = (initialPath?: MoveMachinePath) => setMoveGuide({ open: true, initialPath });

  return (
    <section className="tavrin-tab-view tavrin-settings" data-testid="settings-tab">
      {isLoaded ? (
        <>
          <nav className="tavrin-settings__nav" aria-label={t("settings.title")}>
            <h2 className="tavrin-settings__title">{t("settings.title")}</h2>
            {SETTINGS_GROUPS.map(({ id, icon: Icon, labelKey }) => (
              <button
                key={id}
                type="button"
                className="tavrin-settings__nav-item"
                aria-current={id === group ? "true" : undefined}
                onClick={() => setGroup(id)}
              >
                <Icon size={16} aria-hidden />
                {t(labelKey)}
              </button>
            ))}
          </nav>
          <div className="tavrin-settings__content">
            <div className="tavrin-settings__column" data-testid={`settings-group-${group}`}>
              {group === "general" && <GeneralGroup />}
              {group === "detection" && <DetectionGroup models={models} />}
              {group === "privacy" && <PrivacyGroup onOpenMoveGuide={openMoveGuide} />}
            </div>
          </div>
        </>
      ) : (
        <p className="tavrin-settings__loading">{t("common.loading")}</p>
      )}
      <MoveMachineDialog
        open={moveGuide.open}
        initialPath={moveGuide.initialPath}
        onOpenChange={(open) => {
          if (!open) setMoveGuide({ open: false });
        }}
      />
    </section>
  );
}
