import * as Dialog from "@radix-ui/react-dialog";
import { Monitor, MonitorSmartphone, type LucideIcon } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { MoveMachinePath } from "./moveMachinePath";

function Choice({ icon: Icon, title, hint, onClick }: { icon: LucideIcon; title: string; hint: string; onClick: () => void }) {
  return (
    <button type="button" className="tavrin-move-machine__choice" onClick={onClick}>
      <Icon size={20} aria-hidden className="tavrin-move-machine__choice-icon" />
      <span>
        <span className="tavrin-move-machine__choice-title">{title}</span>
        <span className="tavrin-move-machine__choice-hint">{hint}</span>
      </span>
    </button>
  );
}

/** The guide's first question: is this the machine the user leaves, or the one they arrive on? */
export function MoveMachineChooser({ onChoose }: { onChoose: (path: MoveMachinePath) => void }) {
  const { t } = useTranslation();
  return (
    <>
      <div>
        <Dialog.Title className="tavrin-dialog__title">{t("moveMachine.title")}</Dialog.Title>
        <Dialog.Description className="tavrin-dialog__description">{t("moveMachine.intro")}</Dialog.Description>
      </div>
      <div className="tavrin-move-machine__choices">
        <Choice
          icon={Monitor}
          title={t("moveMachine.oldOption")}
          hint={t("moveMachine.oldOptionHint")}
          onClick={() => onChoose("old")}
        />
        <Choice
          icon={MonitorSmartphone}
          title={t("moveMachine.newOption")}
          hint={t("moveMachine.newOptionHint")}
          onClick={() => onChoose("new")}
        />
      </div>
    </>
  );
}
