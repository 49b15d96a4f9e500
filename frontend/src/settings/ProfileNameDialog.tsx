import * as Dialog from "@radix-ui/react-dialog";
import { useTranslation } from "react-i18next";
import { DialogCloseControl } from "../ui/DialogCloseControl";
import { SaveCancelFooter } from "../ui/SaveCancelFooter";
import "./profiles.css";
import { DialogContent } from "../ui/DialogContent";

export const PROFILE_NAME_MAX_LENGTH = 80;

export interface ProfileNameDialogProps {
  open: boolean;
  mode: "create" | "rename";
  value: string;
  saving: boolean;
  onValueChange: (value: string) => void;
  /** Called with the trimmed name, never an empty one. */
  onSubmit: (name: string) => void;
  /** Cancel, Escape, the close control or a click outside. */
  onClose: () => void;
}

/** Asks for the name of a new profile, or a new name for the anchored one. */
export function ProfileNameDialog({ open, mode, value, saving, onValueChange, onSubmit, onClose }: ProfileNameDialogProps) {
  const { t } = useTranslation();
  const name = value.trim();
  const canSave = !saving && name !== "";
  return (
    <Dialog.Root open={open} onOpenChange={(next) => !next && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="tavrin-dialog__overlay" />
        <DialogContent className="tavrin-dialog__content">
          <Dialog.Title className="tavrin-dialog__title">
            {mode === "create" ? t("settings.profiles.saveTitle") : t("settings.profiles.renameTitle")}
          </Dialog.Title>
          <Dialog.Description className="tavrin-dialog__description">
            {mode === "create" ? t("settings.profiles.saveDescription") : t("settings.profiles.renameDescription")}
          </Dialog.Description>
          <form
            className="tavrin-profile-dialog__form"
            onSubmit={(event) => {
              event.preventDefault();
              if (canSave) onSubmit(name);
            }}
          >
            <label className="tavrin-profile-dialog__label" htmlFor="profile-name">
              {t("settings.profiles.name")}
            </label>
            <input
              id="profile-name"
              className="tavrin-input"
              value={value}
              maxLength={PROFILE_NAME_MAX_LENGTH}
              placeholder={t("settings.profiles.namePlaceholder")}
              autoComplete="off"
              onChange={(event) => onValueChange(event.target.value)}
            />
            <SaveCancelFooter onCancel={onClose} saving={saving} saveDisabled={!canSave} />
          </form>
          <DialogCloseControl />
        </DialogContent>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
