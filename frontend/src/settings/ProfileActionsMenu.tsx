import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { Ellipsis } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Spinner } from "../ui/Spinner";
import "./profiles.css";
import { usePopupLayer } from "../ui/popupLayer";

export interface ProfileActionsMenuProps {
  /** The name of the anchored profile, null when none is anchored. */
  anchoredName: string | null;
  /** The setup no longer matches the anchored profile. */
  drifted: boolean;
  busy: boolean;
  onUpdate: () => void;
  onRename: () => void;
  onDelete: () => void;
}

/** Update, rename and delete of the anchored profile, behind an icon button. */
export function ProfileActionsMenu({ anchoredName, drifted, busy, onUpdate, onRename, onDelete }: ProfileActionsMenuProps) {
  const layer = usePopupLayer();
  const { t } = useTranslation();
  const anchored = anchoredName !== null;
  return (
    <DropdownMenu.Root modal={false}>
      <DropdownMenu.Trigger asChild>
        <button
          type="button"
          className="tavrin-button tavrin-profiles__actions"
          data-variant="outline"
          aria-label={t("settings.profiles.actions")}
          title={t("settings.profiles.actions")}
          disabled={busy}
        >
          {busy ? <Spinner size={16} /> : <Ellipsis size={16} aria-hidden />}
        </button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal container={layer}>
        <DropdownMenu.Content className="tavrin-menu tavrin-profiles__menu" align="end" sideOffset={4}>
          <DropdownMenu.Item className="tavrin-menu-item" disabled={!anchored || !drifted} onSelect={onUpdate}>
            {t("settings.profiles.updateCurrent", { name: anchoredName ?? "" })}
          </DropdownMenu.Item>
          <DropdownMenu.Item className="tavrin-menu-item" disabled={!anchored} onSelect={onRename}>
            {t("settings.profiles.rename")}
          </DropdownMenu.Item>
          <DropdownMenu.Separator className="tavrin-profile-select__separator" />
          <DropdownMenu.Item className="tavrin-menu-item tavrin-profiles__delete" disabled={!anchored} onSelect={onDelete}>
            {t("common.delete")}
          </DropdownMenu.Item>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
