import { useTranslation } from "react-i18next";
import { Button } from "./Button";
import { Spinner } from "./Spinner";
import "./dialog.css";

export interface SaveCancelFooterProps {
  /** Closes the dialog the way Cancel does (the caller decides what it keeps). */
  onCancel: () => void;
  /** A save is running: the save button shows a spinner. */
  saving: boolean;
  /** The save button takes no clicks. */
  saveDisabled: boolean;
}

/** The footer of a form dialog: Cancel, and Save as the form's submit button. */
export function SaveCancelFooter({ onCancel, saving, saveDisabled }: SaveCancelFooterProps) {
  const { t } = useTranslation();
  return (
    <div className="tavrin-dialog__footer">
      <Button variant="outline" onClick={onCancel}>
        {t("common.cancel")}
      </Button>
      <Button type="submit" disabled={saveDisabled}>
        {saving && <Spinner size={14} />}
        {t("common.save")}
      </Button>
    </div>
  );
}
