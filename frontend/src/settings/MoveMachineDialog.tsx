import type { MoveMachinePath } from "./moveMachinePath";

export interface MoveMachineDialogProps {
  open: boolean;
  /** Called with false when the guide closes itself or is dismissed. */
  onOpenChange: (open: boolean) => void;
  /** Where the guide starts; absent for the choice between the old and the new machine. */
  initialPath?: MoveMachinePath;
}

/** The guide for moving to a new machine. Draws nothing until the guide's steps exist. */
export function MoveMachineDialog(_props: MoveMachineDialogProps) {
  return null;
}
