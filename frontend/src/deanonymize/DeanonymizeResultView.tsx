import { ArrowLeftRight, Check, Copy, Download, FileText, ShieldCheck, TriangleAlert } from "lucide-react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { useClipboard } from "../notices/useClipboard";
import { saveBase64File, saveTextFile, type SaveResult } from "../bridge/saveBridge";
import { Button } from "../ui/Button";
import { BeforeAfterPanes } from "./BeforeAfterPanes";
import type { DeanonymizeOutcome } from "./deanonymizeOutcome";
import { warningLine } from "./warningLines";

/** The name the restored text is saved under. */
const RESTORED_TEXT_FILENAME = "restored_text.txt";

export interface DeanonymizeResultViewProps extends DeanonymizeOutcome {
  onReset: () => void;
}

/** A finished restore: counts, notes, the ways to take the result, and both texts side by side. */
export function DeanonymizeResultView({
  inputText,
  restoredText,
  replacementsMade,
  unmatchedPlaceholders,
  fileDownload,
  warnings,
  exactRestore,
  onReset,
}: DeanonymizeResultViewProps) {
  const { t } = useTranslation();
  const { copyToClipboard } = useClipboard();

  // The save bridge reports failures itself; a cancelled dialog stays silent.
  const confirmSaved = async (saving: Promise<SaveResult>) => {
    if ((await saving).saved) toast.success(t("deanonymize.downloaded"));
  };

  return (
    <div className="tavrin-deanon-result">
      <div className="tavrin-deanon-bar" data-tone="success">
        <Check size={18} aria-hidden />
        <span className="tavrin-deanon-bar__text">{t("deanonymize.restoredCount", { count: replacementsMade })}</span>
        <div className="tavrin-deanon-bar__actions">
          <Button size="sm" className="tavrin-deanon-copy" onClick={() => void copyToClipboard(restoredText)}>
            <Copy size={14} aria-hidden />
            {t("deanonymize.copyResult")}
          </Button>
          {fileDownload && (
            <Button
              size="sm"
              variant="outline"
              onClick={() =>
                void confirmSaved(saveBase64File(fileDownload.file_base64, fileDownload.mime_type, fileDownload.filename))
              }
            >
              <Download size={14} aria-hidden />
              {t("deanonymize.downloadRestored", { ext: fileDownload.format })}
            </Button>
          )}
          <Button size="sm" variant="outline" onClick={() => void confirmSaved(saveTextFile(restoredText, RESTORED_TEXT_FILENAME))}>
            <FileText size={14} aria-hidden />
            .txt
          </Button>
          <Button size="sm" variant="ghost" onClick={onReset}>
            <ArrowLeftRight size={14} aria-hidden />
            {t("deanonymize.pasteAnother")}
          </Button>
        </div>
      </div>

      {exactRestore && (
        <div className="tavrin-deanon-bar" data-tone="info">
          <ShieldCheck size={18} aria-hidden />
          <span className="tavrin-deanon-bar__text">{t("deanonymize.exactRestore")}</span>
        </div>
      )}

      {warnings && warnings.length > 0 && (
        <div className="tavrin-deanon-bar" data-tone="warning" data-testid="deanonymize-warnings">
          <TriangleAlert size={18} aria-hidden />
          <div className="tavrin-deanon-bar__lines">
            {warnings.map((warning, index) => (
              <p key={index} className="tavrin-deanon-bar__line">
                {warningLine(warning, t)}
              </p>
            ))}
          </div>
        </div>
      )}

      {unmatchedPlaceholders.length > 0 && (
        <div className="tavrin-deanon-bar" data-tone="warning" data-testid="deanonymize-unmatched">
          <TriangleAlert size={18} aria-hidden />
          <div className="tavrin-deanon-bar__lines">
            <p className="tavrin-deanon-bar__line tavrin-deanon-bar__line--strong">
              {t("deanonymize.unmatched", { count: unmatchedPlaceholders.length })}
            </p>
            <p className="tavrin-deanon-bar__line">
              {t("deanonymize.unmatchedDetail", { placeholders: unmatchedPlaceholders.join(", ") })}
            </p>
          </div>
        </div>
      )}

      <div className="tavrin-deanon-result__body">
        <BeforeAfterPanes inputText={inputText} restoredText={restoredText} />
      </div>
    </div>
  );
}
