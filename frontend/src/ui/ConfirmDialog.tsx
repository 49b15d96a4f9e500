import * as AlertDialog from "@radix-ui/react-alert-dialog";
import { useTranslation } from "react-i18next";
import { Button } from "./Button";
import { useOpenerFocus } from "./useOpenerFocus";
import { Spinner } from "./Spinner";
import "./dialog.css";

export interface ConfirmDialogProps {
  open: boolean;
  /** Called with false when the user closes the dialog without confirming. */
  onOpenChange: (open: boolean) => void;
  title: string;
  description: string;
  confirmLabel: string;
  onConfirm: () => void;
  /** While true the confirm button shows a spinner and takes no clicks. */
  busy?: boolean;
  destructive?: boolean;
}

/** A question with Cancel and one confirming button; the caller closes it when its work is done. */
export function ConfirmDialog({
  open,
  onOpenChange,
  title,
  description,
  confirmLabel,
  onConfirm,
  busy = false,
  destructive = false,
}: ConfirmDialogProps) {
  const { t } = useTranslation();
  const openerFocus = useOpenerFocus();
  return (
    <AlertDialog.Root open={open} onOpenChange={onOpenChange}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="tavrin-dialog__overlay" />
        <AlertDialog.Content className="tavrin-dialog__content" {...openerFocus}>
          <AlertDialog.Title className="tavrin-dialog__title">{title}</AlertDialog.Title>
          <AlertDialog.Description className="tavrin-dialog__description">{description}</AlertDialog.Description>
          <div className="tavrin-dialog__footer">
            <AlertDialog.Cancel asChild>
              <Button variant="outline">{t("common.cancel")}</Button>
            </AlertDialog.Cancel>
            <Button variant={destructive ? "destructive" : "default"} disabled={busy} onClick={onConfirm}>
              {busy && <Spinner size={14} />}
              {confirmLabel}
            </Button>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
