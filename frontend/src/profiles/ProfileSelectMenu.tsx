import * as Select from "@radix-ui/react-select";
import { useTranslation } from "react-i18next";
import type { Profile } from "../api";
import { CUSTOM_PROFILE_VALUE, PRESET_VALUE_PREFIX, PROFILE_PRESETS } from "./profiles";
import "./profileSelect.css";
import { usePopupLayer } from "../ui/popupLayer";

export interface ProfileSelectMenuProps {
  profiles: readonly Profile[];
  /** Classes of the open menu besides the application's menu look. */
  className?: string;
}

/**
 * The open menu of a profile select: the disabled custom entry, the
 * presets, and the user's own profiles when there are any.
 */
export function ProfileSelectMenu({ profiles, className }: ProfileSelectMenuProps) {
  const layer = usePopupLayer();
  const { t } = useTranslation();
  return (
    <Select.Portal container={layer}>
      <Select.Content className={className ? `tavrin-menu ${className}` : "tavrin-menu"} position="popper" sideOffset={4}>
        <Select.Viewport>
          <Select.Item className="tavrin-menu-item tavrin-profile-select__custom" value={CUSTOM_PROFILE_VALUE} disabled>
            <Select.ItemText>{t("settings.profiles.customSetup")}</Select.ItemText>
          </Select.Item>
          <Select.Separator className="tavrin-profile-select__separator" />
          <Select.Group>
            <Select.Label className="tavrin-profile-select__heading">{t("settings.profiles.presetsTitle")}</Select.Label>
            {PROFILE_PRESETS.map((preset) => (
              <Select.Item key={preset.id} className="tavrin-menu-item" value={PRESET_VALUE_PREFIX + preset.id}>
                <Select.ItemText>{t(`presets.${preset.id}.name`)}</Select.ItemText>
              </Select.Item>
            ))}
          </Select.Group>
          {profiles.length > 0 && (
            <>
              <Select.Separator className="tavrin-profile-select__separator" />
              <Select.Group>
                <Select.Label className="tavrin-profile-select__heading">{t("settings.profiles.yourProfilesTitle")}</Select.Label>
                {profiles.map((profile) => (
                  <Select.Item key={profile.id} className="tavrin-menu-item" value={profile.id}>
                    <Select.ItemText>{profile.name}</Select.ItemText>
                  </Select.Item>
                ))}
              </Select.Group>
            </>
          )}
        </Select.Viewport>
      </Select.Content>
    </Select.Portal>
  );
}
