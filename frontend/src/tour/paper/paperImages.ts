// The page pictures of the tour's two illustrations: the demo letter as the
// system's own export and restore give it back, in each language, small for
// the card and large for the lightbox.
import type { TranslationKey } from "../../i18n/i18n";
import type { TourIllustration } from "../tourSteps";
import deAnonymized from "./images/de-anonymized.png";
import deAnonymizedCard from "./images/de-anonymized-card.png";
import deOriginal from "./images/de-original.png";
import deOriginalCard from "./images/de-original-card.png";
import deRestored from "./images/de-restored.png";
import deRestoredCard from "./images/de-restored-card.png";
import enAnonymized from "./images/en-anonymized.png";
import enAnonymizedCard from "./images/en-anonymized-card.png";
import enOriginal from "./images/en-original.png";
import enOriginalCard from "./images/en-original-card.png";
import enRestored from "./images/en-restored.png";
import enRestoredCard from "./images/en-restored-card.png";
import type { PaperSize, PaperState } from "./paperSizes";

export const PAPER_IMAGES: Readonly<Record<"de" | "en", Record<PaperSize, Record<PaperState, string>>>> = {
  de: {
    card: { original: deOriginalCard, anonymized: deAnonymizedCard, restored: deRestoredCard },
    full: { original: deOriginal, anonymized: deAnonymized, restored: deRestored },
  },
  en: {
    card: { original: enOriginalCard, anonymized: enAnonymizedCard, restored: enRestoredCard },
    full: { original: enOriginal, anonymized: enAnonymized, restored: enRestored },
  },
};

export interface PaperPair {
  before: PaperState;
  after: PaperState;
  beforeLabel: TranslationKey;
  afterLabel: TranslationKey;
  caption: TranslationKey;
}

export const PAPER_PAIRS: Readonly<Record<TourIllustration, PaperPair>> = {
  anonymize: {
    before: "original",
    after: "anonymized",
    beforeLabel: "tour.paper.original",
    afterLabel: "tour.paper.anonymized",
    caption: "tour.paper.caption.anonymize",
  },
  restore: {
    before: "anonymized",
    after: "restored",
    beforeLabel: "tour.paper.anonymized",
    afterLabel: "tour.paper.restored",
    caption: "tour.paper.caption.restore",
  },
};

/** The formats shown under the anonymize illustration. */
export const PAPER_FORMAT_CHIPS: readonly string[] = [".pdf", ".docx", ".xlsx", ".eml", ".txt"];
