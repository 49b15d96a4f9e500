import { useTourStore } from "../tourStore";
import { TOUR_STEPS } from "../tourSteps";

/** The card's primary button: the step's action, else the next step (after the last one, the end). */
export function runTourPrimaryAction(): void {
  const { busy, index, runAction, next } = useTourStore.getState();
  if (busy) return;
  if (TOUR_STEPS[index]?.action) runAction();
  else next();
}
