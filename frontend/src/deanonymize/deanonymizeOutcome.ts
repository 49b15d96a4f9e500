import type { DeanonymizeFileResult, DeanonymizeResult, DocumentWarning, RestoredDownload } from "../api";

/** One finished restore, as the result view shows it. */
export interface DeanonymizeOutcome {
  /** What was restored: the text sent, or the text the backend read from the file. */
  inputText: string;
  restoredText: string;
  replacementsMade: number;
  /** Placeholders of the input that the mapping does not hold, in the backend's order. */
  unmatchedPlaceholders: string[];
  /** The restored file in its own format; only a file restore can have one. */
  fileDownload?: RestoredDownload;
  /** Notes of a file restore; a text restore has none. */
  warnings?: DocumentWarning[];
  /** Restored from the reviewed document itself: every mention in its original wording. */
  exactRestore: boolean;
}

export function outcomeOfTextRestore(sentText: string, result: DeanonymizeResult): DeanonymizeOutcome {
  return {
    inputText: sentText,
    restoredText: result.restored_text,
    replacementsMade: result.replacements_made,
    unmatchedPlaceholders: result.unmatched_placeholders,
    exactRestore: result.exact_restore,
  };
}

export function outcomeOfFileRestore(result: DeanonymizeFileResult): DeanonymizeOutcome {
  return {
    inputText: result.input_text,
    restoredText: result.restored_text,
    replacementsMade: result.replacements_made,
    unmatchedPlaceholders: result.unmatched_placeholders,
    ...(result.download ? { fileDownload: result.download } : {}),
    ...(result.warnings ? { warnings: result.warnings } : {}),
    exactRestore: result.exact_restore,
  };
}
