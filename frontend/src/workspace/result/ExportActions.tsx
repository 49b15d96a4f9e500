import { Clipboard, Download, Sparkles } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { backendApi, type ExportFormat } from "../../api";
import { credentialStoreTextOr } from "../../i18n/credentialStoreText";
import { chooseExportTarget } from "../../notices/chooseExportTarget";
import { anonymizedFileName, saveExport } from "../../bridge/saveBridge";
import { useDocumentStore } from "../../stores/documentStore";
import { useUIStore } from "../../stores/uiStore";
import { Button } from "../../ui/Button";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { Spinner } from "../../ui/Spinner";
import { useTakeDroppedFocus } from "../../ui/useTakeDroppedFocus";
import { isOcrExtracted } from "../viewer/viewerState";
import { exportButtons } from "./exportFormats";
import { exportFailureNotice, exportNotices, type Notice } from "./exportNotices";
import { LLM_INSTRUCTION_PREFIX } from "./llmInstruction";

export interface ExportActionsProps {
  anonymizedText: string;
  documentId: string;
  filename: string | null;
  mimeType: string | null;
}

/** An export the backend could not fully verify, waiting for the user's word. */
interface PendingConfirmation {
  format: ExportFormat;
  status: string;
  warningCodes: string[];
  unresolvedSurfaces: string[];
}

function showNotice(notice: Notice): void {
  toast[notice.kind](notice.text, notice.duration === undefined ? undefined : { duration: notice.duration });
}

/** The copy buttons and the export buttons of the result, with the backend's quality gate before each export. */
export function ExportActions({ anonymizedText, documentId, filename, mimeType }: ExportActionsProps) {
  const { t } = useTranslation();
  const extractionMethod = useDocumentStore((state) => state.extractionMethod);
  const [exporting, setExporting] = useState(false);
  const [pending, setPending] = useState<PendingConfirmation | null>(null);
  // An anonymized text continues with copying it for the language model.
  const copyForLlmButton = useTakeDroppedFocus<HTMLButtonElement>();

  const copy = async (text: string, onCopied: () => void) => {
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      toast.error(t("toast.copyFailed"));
      return;
    }
    useUIStore.getState().markCopiedForLLM();
    onCopied();
  };

  const copyPlain = () => copy(anonymizedText, () => toast.success(t("anonymize.copiedPlain")));

  const copyForLlm = () =>
    copy(LLM_INSTRUCTION_PREFIX + anonymizedText, () =>
      toast.success(t("anonymize.copiedHint"), {
        action: { label: t("tabs.deanonymize"), onClick: () => useUIStore.getState().setActiveTab("deanonymize") },
      }),
    );

  const runExport = async (format: ExportFormat, confirmUnverified: boolean) => {
    // The destination comes first: a cancelled dialog asks nothing of the backend.
    const target = await chooseExportTarget(anonymizedFileName(filename, format));
    if (target === null) return;

    setExporting(true);
    const loading = toast.loading(t("anonymize.exportPreparing"));
    try {
      const result = await backendApi.anonymization.exportDocument(documentId, format, confirmUnverified);
      const saved = await saveExport(target, { kind: "blob", blob: result.blob });
      if (!saved.saved) return;
      exportNotices(format, result, mimeType, t).forEach(showNotice);
    } catch (failure) {
      showNotice(exportFailureNotice(failure, format, t));
    } finally {
      toast.dismiss(loading);
      setExporting(false);
    }
  };

  const checkAndExport = async (format: ExportFormat) => {
    let quality;
    try {
      quality = await backendApi.anonymization.exportQuality(documentId, format);
    } catch (failure) {
      toast.error(credentialStoreTextOr(failure, t("anonymize.exportFailed", { format })));
      return;
    }
    if (quality.requires_confirmation && quality.status !== "verified") {
      setPending({
        format,
        status: quality.status,
        warningCodes: quality.warning_codes,
        unresolvedSurfaces: quality.unresolved_surfaces,
      });
      return;
    }
    await runExport(format, false);
  };

  const exportAnyway = () => {
    if (!pending) return;
    const { format } = pending;
    setPending(null);
    void runExport(format, true);
  };

  const surfaces = pending
    ? pending.unresolvedSurfaces.join(", ") || pending.warningCodes.join(", ") || t("anonymize.unverifiedExportUnknown")
    : "";
  const ocr = isOcrExtracted(extractionMethod);

  return (
    <div className="tavrin-export-actions" data-tour="export-actions" data-testid="export-actions">
      <Button variant="outline" size="sm" onClick={() => void copyPlain()}>
        <Clipboard size={14} aria-hidden />
        {t("anonymize.copy")}
      </Button>
      <Button ref={copyForLlmButton} size="sm" onClick={() => void copyForLlm()}>
        <Sparkles size={14} aria-hidden />
        {t("anonymize.copyForLlm")}
      </Button>
      {exportButtons(mimeType, ocr).map(({ format, unavailable, titleKey }) => (
        <Button
          key={format}
          variant="outline"
          size="sm"
          disabled={exporting || unavailable}
          title={titleKey ? t(titleKey) : undefined}
          data-format={format}
          onClick={() => void checkAndExport(format)}
        >
          {exporting && format !== "txt" ? <Spinner size={14} /> : <Download size={14} aria-hidden />}.{format}
        </Button>
      ))}
      <ConfirmDialog
        open={pending !== null}
        onOpenChange={(open) => {
          if (!open) setPending(null);
        }}
        title={t("anonymize.unverifiedExportTitle")}
        description={t("anonymize.unverifiedExportBody", { surfaces })}
        confirmLabel={t("anonymize.exportAnyway")}
        onConfirm={exportAnyway}
      />
    </div>
  );
}
