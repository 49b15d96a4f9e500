import * as Dialog from "@radix-ui/react-dialog";
import { useTranslation } from "react-i18next";
import { Button } from "../ui/Button";
import { DialogCloseControl } from "../ui/DialogCloseControl";
import { Spinner } from "../ui/Spinner";
import "../ui/dialog.css";
import { DialogContent } from "../ui/DialogContent";

export interface DeleteAllDataDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onConfirm: () => void;
  busy: boolean;
}

/**
 * The last question before everything is deleted. Unlike a plain
 * confirmation it can be dismissed any way a dialog can, and its Cancel
 * waits while a deletion runs.
 */
export function DeleteAllDataDialog({ open, onOpenChange, onConfirm, busy }: DeleteAllDataDialogProps) {
  const { t } = useTranslation();
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="tavrin-dialog__overlay" />
        <DialogContent className="tavrin-dialog__content">
          <Dialog.Title className="tavrin-dialog__title">{t("settings.deleteAllConfirmTitle")}</Dialog.Title>
          <Dialog.Description className="tavrin-dialog__description">{t("settings.deleteAllConfirmBody")}</Dialog.Description>
          <div className="tavrin-dialog__footer">
            <Button variant="outline" disabled={busy} onClick={() => onOpenChange(false)}>
              {t("common.cancel")}
            </Button>
            <Button variant="destructive" disabled={busy} onClick={onConfirm}>
              {busy && <Spinner size={14} />}
              {t("settings.deleteAllData")}
            </Button>
          </div>
          <DialogCloseControl />
        </DialogContent>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
