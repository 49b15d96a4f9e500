import { Expand } from "lucide-react";
import { useCallback, useState } from "react";
import { useTranslation } from "react-i18next";
import { exportLanguage } from "../../domain/exportLanguage";
import type { TourIllustration } from "../tourSteps";
import { PaperComparison } from "./PaperComparison";
import { PAPER_FORMAT_CHIPS, PAPER_IMAGES, PAPER_PAIRS } from "./paperImages";
import { PAPER_PIXELS } from "./paperSizes";
import { PaperLightbox } from "./PaperLightbox";
import "./paper.css";

// Half the card pictures' pixel height, so they are never drawn larger than sharp.
const CARD_MAX_HEIGHT = `min(44vh, ${PAPER_PIXELS.card.height / 2}px)`;
const LIGHTBOX_MAX_HEIGHT = "86vh";

/** A before-and-after comparison of the demo letter's page, with a larger view. */
export function PaperIllustration({ direction }: { direction: TourIllustration }) {
  const { t, i18n } = useTranslation();
  const [lightboxOpen, setLightboxOpen] = useState(false);
  const closeLightbox = useCallback(() => setLightboxOpen(false), []);
  const pair = PAPER_PAIRS[direction];
  const images = PAPER_IMAGES[exportLanguage(i18n.resolvedLanguage)];
  const labels = {
    beforeLabel: t(pair.beforeLabel),
    afterLabel: t(pair.afterLabel),
    handleLabel: t("tour.paper.handle"),
  };

  return (
    <div className="tour-paper">
      <PaperComparison
        beforeSrc={images.card[pair.before]}
        afterSrc={images.card[pair.after]}
        maxHeight={CARD_MAX_HEIGHT}
        autoSweep
        {...labels}
      />
      <div className="tour-paper__text">
        <p className="tour-paper__caption">{t(pair.caption)}</p>
        <p className="tour-paper__note">{t("tour.paper.realNote")}</p>
        {direction === "anonymize" && (
          <div className="tour-paper__chips">
            {PAPER_FORMAT_CHIPS.map((chip) => (
              <span key={chip} className="tour-paper__chip">
                {chip}
              </span>
            ))}
          </div>
        )}
        <button type="button" className="tour-paper__expand" onClick={() => setLightboxOpen(true)}>
          <Expand size={12} aria-hidden />
          {t("tour.paper.expand")}
        </button>
      </div>
      {lightboxOpen && (
        <PaperLightbox onClose={closeLightbox}>
          <PaperComparison
            beforeSrc={images.full[pair.before]}
            afterSrc={images.full[pair.after]}
            maxHeight={LIGHTBOX_MAX_HEIGHT}
            {...labels}
          />
        </PaperLightbox>
      )}
    </div>
  );
}
