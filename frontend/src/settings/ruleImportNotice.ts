import type { TFunction } from "i18next";
import type { RuleImportError } from "../api/rules";

/** How many row errors the import's notice lists. */
export const LISTED_IMPORT_ERRORS = 5;

/**
 * The description of an import's warning: the first errors, one a line, in
 * the order received. A row error names its row; a problem of the whole
 * file reads alone; a reason without a text shows its key.
 */
export function importErrorLines(errors: readonly RuleImportError[], t: TFunction): string {
  return errors
    .slice(0, LISTED_IMPORT_ERRORS)
    .map((error) => {
      const reason = t(`settings.rules.importErrors.${error.reason_key}` as "settings.rules.importErrors.empty_term", {
        defaultValue: error.reason_key,
      });
      return error.row > 0 ? t("settings.rules.importRowError", { row: error.row, reason }) : reason;
    })
    .join("\n");
}
