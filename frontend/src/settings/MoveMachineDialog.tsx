import * as Dialog from "@radix-ui/react-dialog";
import { useEffect, useRef, useState } from "react";
import { announceKeyRestored } from "../safety/keyRestore";
import { DialogCloseControl } from "../ui/DialogCloseControl";
import "../ui/dialog.css";
import "./dataPrivacy.css";
import { MoveMachineChooser } from "./MoveMachineChooser";
import type { MoveMachinePath } from "./moveMachinePath";
import { NewMachineSteps } from "./NewMachineSteps";
import { OldMachineSteps } from "./OldMachineSteps";
import { DialogContent } from "../ui/DialogContent";

export interface MoveMachineDialogProps {
  open: boolean;
  /** Called with false when the guide closes itself or is dismissed. */
  onOpenChange: (open: boolean) => void;
  /** Where the guide starts; absent for the choice between the old and the new machine. */
  initialPath?: MoveMachinePath;
}

/**
 * The guide for moving to a new machine: a choice, then two steps on either
 * path. Every opening starts afresh at `initialPath`.
 *
 * A key restored in the guide unlocks the data, but the views that say it is
 * locked (the recovery banner, the workspace's notice, which holds a guide of
 * its own) are told only when the guide closes, so the guide is not taken
 * away under the user before its last step.
 */
export function MoveMachineDialog({ open, onOpenChange, initialPath }: MoveMachineDialogProps) {
  const [seenOpen, setSeenOpen] = useState(open);
  const [path, setPath] = useState<MoveMachinePath | null>(initialPath ?? null);
  const [step, setStep] = useState(0);
  const isOpen = useRef(open);
  const restoredWhileOpen = useRef(false);

  if (open !== seenOpen) {
    setSeenOpen(open);
    if (open) {
      setPath(initialPath ?? null);
      setStep(0);
    }
  }

  useEffect(() => {
    isOpen.current = open;
    if (!open && restoredWhileOpen.current) {
      restoredWhileOpen.current = false;
      announceKeyRestored();
    }
  }, [open]);

  // Taken away while open (its place in the page went), the guide still tells of a restore.
  useEffect(
    () => () => {
      if (restoredWhileOpen.current) announceKeyRestored();
    },
    [],
  );

  const onRestored = () => {
    if (isOpen.current) restoredWhileOpen.current = true;
    else announceKeyRestored();
  };

  const choose = (chosen: MoveMachinePath) => {
    setPath(chosen);
    setStep(0);
  };
  const stepProps = {
    step,
    setStep,
    onBackToChooser: () => setPath(null),
    onDone: () => onOpenChange(false),
  };

  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="tavrin-dialog__overlay" />
        <DialogContent className="tavrin-dialog__content tavrin-move-machine" data-testid="move-machine-dialog">
          {path === null && <MoveMachineChooser onChoose={choose} />}
          {path === "old" && <OldMachineSteps {...stepProps} />}
          {path === "new" && <NewMachineSteps {...stepProps} onRestored={onRestored} />}
          <DialogCloseControl />
        </DialogContent>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
