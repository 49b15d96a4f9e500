import * as Dialog from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import { useTranslation } from "react-i18next";
import { interfaceLanguageCode } from "../i18n/i18n";
import "../ui/dialog.css";
import { CHANGELOG } from "./changelog";
import { DialogContent } from "../ui/DialogContent";

export interface WhatsNewDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

/** Every change-log entry, newest first, with the lines of the display language. */
export function WhatsNewDialog({ open, onOpenChange }: WhatsNewDialogProps) {
  const { t, i18n } = useTranslation();
  const language = interfaceLanguageCode(i18n);
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="tavrin-dialog__overlay" />
        <DialogContent className="tavrin-dialog__content tavrin-whats-new">
          <Dialog.Title className="tavrin-dialog__title">{t("settings.whatsNew")}</Dialog.Title>
          <Dialog.Description className="tavrin-dialog__description">{t("settings.whatsNewDescription")}</Dialog.Description>
          <div className="tavrin-whats-new__entries">
            {CHANGELOG.map((entry) => (
              <article key={entry.version} className="tavrin-whats-new__entry" data-testid="changelog-entry">
                <p className="tavrin-whats-new__heading">
                  <span className="tavrin-whats-new__version">{t("settings.version", { version: entry.version })}</span>
                  {entry.date && <span className="tavrin-whats-new__date">{entry.date}</span>}
                </p>
                <ul className="tavrin-whats-new__lines">
                  {entry[language].map((line) => (
                    <li key={line}>{line}</li>
                  ))}
                </ul>
              </article>
            ))}
          </div>
          <Dialog.Close className="tavrin-dialog__close" aria-label={t("common.close")}>
            <X size={16} aria-hidden />
          </Dialog.Close>
        </DialogContent>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
