import * as Dialog from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import { useTranslation } from "react-i18next";
import "./dialog.css";

/** A dialog's own close control at its top right; closing through it is reported like Escape. */
export function DialogCloseControl() {
  const { t } = useTranslation();
  return (
    <Dialog.Close className="tavrin-dialog__close" aria-label={t("common.close")}>
      <X size={16} aria-hidden />
    </Dialog.Close>
  );
}
