import { Check } from "lucide-react";
import { Fragment } from "react";
import { useTranslation } from "react-i18next";
import type { TranslationKey } from "../i18n/i18n";
import { useAnonymizationStore } from "../stores/anonymizationStore";
import { useDetectionStore } from "../stores/detectionStore";
import { useDocumentStore } from "../stores/documentStore";
import { JOURNEY_STEPS, journeyConditions, journeyStates } from "./journey";

/** Five steps above an open document: added, detected, reviewed, anonymized, copied. */
export function JourneyStrip({ hasCopied }: { hasCopied: boolean }) {
  const { t } = useTranslation();
  const documentStatus = useDocumentStore((state) => state.status);
  const stage = useDetectionStore((state) => state.stage);
  const detections = useDetectionStore((state) => state.detections);
  const anonymizedText = useAnonymizationStore((state) => state.anonymizedText);
  const states = journeyStates(journeyConditions({ documentStatus, stage, detections, anonymizedText, hasCopied }));

  return (
    <ol className="tavrin-journey" data-testid="journey-strip">
      {JOURNEY_STEPS.map((step, i) => (
        <Fragment key={step}>
          {i > 0 && <li className="tavrin-journey__line" aria-hidden data-lit={states[i] !== "todo"} />}
          <li className="tavrin-journey__step" data-state={states[i]} aria-current={states[i] === "current" ? "step" : undefined}>
            <span className="tavrin-journey__circle">{states[i] === "done" ? <Check size={12} aria-hidden /> : i + 1}</span>
            <span className="tavrin-journey__label">{t(`journey.${step}` as TranslationKey)}</span>
          </li>
        </Fragment>
      ))}
    </ol>
  );
}
