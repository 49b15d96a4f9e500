import { useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { ApiError, backendApi } from "../api";
import { chooseExportTarget } from "../notices/chooseExportTarget";
import { saveExport } from "../bridge/saveBridge";
import { exportLanguage } from "../domain/exportLanguage";
import { announceRulesUpdated } from "../domain/rulesUpdated";
import { useRulesAndProfilesStore } from "../stores/rulesAndProfilesStore";
import { importErrorLines } from "./ruleImportNotice";

/** How long the notice of an import with row errors stays, so its lines can be read. */
const IMPORT_PROBLEMS_DURATION_MS = 10_000;

/** The rules' CSV export and import, which share one busy flag. */
export function useRulesCsv() {
  const { t, i18n } = useTranslation();
  const [busy, setBusy] = useState(false);

  const exportRules = async () => {
    // The place is chosen first, so a cancelled dialog fetches nothing.
    const target = await chooseExportTarget("tavrin_rules.csv");
    if (target === null) return;
    setBusy(true);
    try {
      const blob = await backendApi.rules.exportCsv(exportLanguage(i18n.language));
      const saved = await saveExport(target, { kind: "blob", blob });
      if (saved.saved) toast.success(t("settings.rules.exported"));
    } catch {
      toast.error(t("common.error"));
    } finally {
      setBusy(false);
    }
  };

  const importFile = async (file: File) => {
    setBusy(true);
    try {
      const result = await backendApi.rules.importCsv(file);
      await useRulesAndProfilesStore.getState().reloadRules();
      announceRulesUpdated();
      if (result.errors.length === 0) {
        toast.success(t("settings.rules.importDone", { imported: result.imported, skipped: result.skipped }));
      } else {
        toast.warning(
          t("settings.rules.importPartial", {
            imported: result.imported,
            skipped: result.skipped,
            errors: result.errors.length,
            count: result.errors.length,
          }),
          { description: importErrorLines(result.errors, t), duration: IMPORT_PROBLEMS_DURATION_MS },
        );
      }
    } catch (failure) {
      const tooLarge = failure instanceof ApiError && failure.code === "RULE_IMPORT_TOO_LARGE";
      toast.error(t(tooLarge ? "settings.rules.importTooLarge" : "common.error"));
    } finally {
      setBusy(false);
    }
  };

  return { busy, exportRules, importFile };
}
