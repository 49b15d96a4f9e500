import { ChevronRight, LoaderCircle } from "lucide-react";
import type { CSSProperties, Ref } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../ui/Button";
import { PaperIllustration } from "../paper/PaperIllustration";
import { useTourStore } from "../tourStore";
import { previousTourStepIndex, skipChapterTarget, TOUR_STEPS, tourProgress, type TourStep } from "../tourSteps";
import { runTourPrimaryAction } from "./tourPrimaryAction";

interface TourCardProps {
  step: TourStep;
  index: number;
  position: CSSProperties;
  ref: Ref<HTMLDivElement>;
}

/** The current step's card: chapter, progress, text, illustration and the way on. */
export function TourCard({ step, index, position, ref }: TourCardProps) {
  const { t } = useTranslation();
  const busy = useTourStore((state) => state.busy);
  const finish = useTourStore((state) => state.finish);
  const back = useTourStore((state) => state.back);
  const skipChapter = useTourStore((state) => state.skipChapter);
  const { overall, overallTotal, stepsInChapter } = tourProgress(index);
  const canSkipChapter = stepsInChapter > 1 && skipChapterTarget(index) !== null;
  const canGoBack = previousTourStepIndex(index) !== null;
  let primaryLabel: string;
  if (step.action) primaryLabel = t(`tour.actions.${step.action}`);
  else if (index === TOUR_STEPS.length - 1) primaryLabel = t("tour.ui.done");
  else primaryLabel = t("tour.ui.next");

  return (
    <div
      ref={ref}
      className="tour-card"
      role="dialog"
      aria-modal="true"
      aria-labelledby="tour-card-title"
      aria-describedby="tour-card-body"
      tabIndex={-1}
      style={position}
    >
      <div className="tour-card__header">
        <span className="tour-card__chapter">{t(`tour.chapters.${step.chapter}`)}</span>
        <span className="tour-card__progress-text" aria-live="polite">
          {t("tour.ui.progress", { step: overall, total: overallTotal })}
        </span>
      </div>
      <div className="tour-card__track">
        <div className="tour-progress" style={{ width: `${(overall / overallTotal) * 100}%` }} />
      </div>
      <h2 id="tour-card-title" className="tour-card__title">
        {t(`tour.steps.${step.id}.title`)}
      </h2>
      <p id="tour-card-body" className="tour-card__body">
        {t(`tour.steps.${step.id}.body`)}
      </p>
      {step.illustration && <PaperIllustration direction={step.illustration} />}
      <div className="tour-card__footer">
        <button type="button" className="tour-card__skip" data-testid="tour-skip" onClick={finish}>
          {t("tour.ui.skip")}
        </button>
        <div className="tour-card__nav">
          {canSkipChapter && (
            <Button variant="ghost" size="sm" disabled={busy} onClick={skipChapter}>
              {t("tour.ui.skipChapter")}
              <ChevronRight size={14} aria-hidden />
            </Button>
          )}
          {canGoBack && (
            <Button variant="ghost" size="sm" disabled={busy} onClick={back}>
              {t("tour.ui.back")}
            </Button>
          )}
          <Button size="sm" data-testid="tour-primary" disabled={busy} onClick={runTourPrimaryAction}>
            {busy ? (
              <>
                <LoaderCircle className="tavrin-spinner tour-card__busy" size={14} aria-hidden />
                {t("tour.ui.working")}
              </>
            ) : (
              primaryLabel
            )}
          </Button>
        </div>
      </div>
    </div>
  );
}
