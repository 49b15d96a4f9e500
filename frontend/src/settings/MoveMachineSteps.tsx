import * as Dialog from "@radix-ui/react-dialog";
import { ArrowLeft } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../ui/Button";
import { StepDots } from "./StepDots";

/** What the guide gives each path's steps. */
export interface MoveMachineStepsProps {
  step: number;
  setStep: (step: number) => void;
  onBackToChooser: () => void;
  onDone: () => void;
}

export const MOVE_MACHINE_STEP_COUNT = 2;

interface StepFrameProps extends MoveMachineStepsProps {
  title: string;
  /** The current step's one-line intro. */
  intro: string;
  busy: boolean;
  /** Whether the first step's work is done, so Next may go on. */
  canGoOn: boolean;
  children: ReactNode;
}

/**
 * The frame both paths share: title and intro, the step's content, the dots,
 * then Back (to the choice from the first step) and Next or Done.
 */
export function StepFrame({ title, intro, busy, canGoOn, step, setStep, onBackToChooser, onDone, children }: StepFrameProps) {
  const { t } = useTranslation();
  const last = step === MOVE_MACHINE_STEP_COUNT - 1;
  return (
    <>
      <div>
        <Dialog.Title className="tavrin-dialog__title">{title}</Dialog.Title>
        <Dialog.Description className="tavrin-dialog__description">{intro}</Dialog.Description>
      </div>
      <div className="tavrin-move-machine__step">{children}</div>
      <StepDots count={MOVE_MACHINE_STEP_COUNT} current={step} />
      <div className="tavrin-move-machine__footer">
        <Button variant="ghost" disabled={busy} onClick={() => (step === 0 ? onBackToChooser() : setStep(step - 1))}>
          <ArrowLeft size={14} aria-hidden />
          {t("common.back")}
        </Button>
        {last ? (
          <Button onClick={onDone}>{t("common.done")}</Button>
        ) : (
          <Button disabled={busy || !canGoOn} onClick={() => setStep(step + 1)}>
            {t("common.next")}
          </Button>
        )}
      </div>
    </>
  );
}
