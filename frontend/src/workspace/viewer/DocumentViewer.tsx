import { AlertTriangle, Copy, FilePlus, FileText, RotateCcw, ScanSearch } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { formatNumber } from "../../i18n/formatNumber";
import { useClipboard } from "../../notices/useClipboard";
import { useAnonymizationStore } from "../../stores/anonymizationStore";
import { abortDetection, confirmLeaveRunningDetection, useDetectionRunner } from "../../stores/detectionRun";
import { useDetectionStore, type WorkspaceDetection } from "../../stores/detectionStore";
import type { PiiType } from "../../domain/piiTypes";
import { useDocumentStore } from "../../stores/documentStore";
import { useEntityLabelStore } from "../../stores/entityLabelStore";
import { entityLabelMap } from "../../domain/placeholders";
import { useProjectStore } from "../../stores/projectStore";
import { useSettingsStore } from "../../stores/settingsStore";
import { closeDocument } from "../../stores/workspaceActions";
import { Button } from "../../ui/Button";
import { Spinner } from "../../ui/Spinner";
import { useTakeDroppedFocus } from "../../ui/useTakeDroppedFocus";
import { AnonymizeBar } from "../result/AnonymizeBar";
import { AnonymizedResultView } from "../result/AnonymizedResultView";
import { MappingPanel } from "../result/MappingPanel";
import { DetectionWarningsBanner } from "../review/DetectionWarningsBanner";
import { ManualMarkPopup } from "../review/ManualMarkPopup";
import { ReviewPanel } from "../review/panel/ReviewPanel";
import { addManualMark } from "../review/reviewActions";
import { ReviewToolbar } from "../review/toolbar/ReviewToolbar";
import { useReviewHandlers } from "../review/useReviewHandlers";
import { SearchBar } from "../review/SearchBar";
import { useDocumentSearch } from "../review/useDocumentSearch";
import { useSearchHighlights, type Locate } from "../review/useSearchHighlights";
import { DocumentBody } from "../text/DocumentBody";
import { DocumentWarnings } from "./DocumentWarnings";
import { StageLine } from "./StageLine";
import { usePaintedSteps } from "./usePaintedSteps";
import { useRuleFacts } from "./useRuleFacts";
import { detectionLabels, documentWarnings, isRedetectPending, labelChoices, viewerMode } from "./viewerState";
import "./viewer.css";

const NO_MATCHES: readonly never[] = [];
const NO_LABELS: readonly string[] = [];

/** How long after detection completes the first finding is scrolled to. */
const FIRST_FINDING_DELAY_MS = 100;

/**
 * The open document in one of three modes: plain (no findings yet), review
 * (a run reported a stage, or findings came with the document) and result
 * (an anonymized text is held).
 */
export default function DocumentViewer() {
  const { t, i18n } = useTranslation();
  const { copyToClipboard } = useClipboard();
  const { startDetection, cancelDetection } = useDetectionRunner();

  const documentId = useDocumentStore((state) => state.id);
  const text = useDocumentStore((state) => state.text);
  const filename = useDocumentStore((state) => state.filename);
  const charCount = useDocumentStore((state) => state.charCount);
  const pageCount = useDocumentStore((state) => state.pageCount);
  const extractionWarnings = useDocumentStore((state) => state.warnings);
  const extractionMethod = useDocumentStore((state) => state.extractionMethod);
  const mimeType = useDocumentStore((state) => state.mimeType);

  const detections = useDetectionStore((state) => state.detections);
  const isDetecting = useDetectionStore((state) => state.isDetecting);
  const stage = useDetectionStore((state) => state.stage);
  const error = useDetectionStore((state) => state.error);
  const detectedInputs = useDetectionStore((state) => state.detectedInputs);
  const viewMode = useDetectionStore((state) => state.viewMode);
  const setPendingSelection = useDetectionStore((state) => state.setPendingSelection);
  const pendingSelection = useDetectionStore((state) => state.pendingSelection);

  const detectionLanguage = useSettingsStore((state) => state.detectionLanguage);
  const detectionDepth = useSettingsStore((state) => state.detectionDepth);
  const anonymizedText = useAnonymizationStore((state) => state.anonymizedText);
  const mapping = useAnonymizationStore((state) => state.mapping);
  const anonymizationStats = useAnonymizationStore((state) => state.stats);
  const isAnonymizing = useAnonymizationStore((state) => state.isAnonymizing);
  const clearAnonymization = useAnonymizationStore((state) => state.clearAnonymization);
  const entityLabels = useEntityLabelStore((state) => state.overrides);
  const labelOverrides = useMemo(() => entityLabelMap(entityLabels), [entityLabels]);

  const [selectedDetectionId, setSelectedDetectionId] = useState<string | null>(null);
  const rules = useRuleFacts(documentId);
  // The text first; then the toolbar; then the anonymize bar and the header's figures; then the panel.
  const drawnSteps = usePaintedSteps(3);
  const toolbarShown = drawnSteps >= 1;
  const summaryShown = drawnSteps >= 2;
  const panelShown = drawnSteps >= 3;
  // The custom labels among the findings are looked for once the text is
  // painted: only a mark's popover and the manual-mark popup offer them.
  const foundLabels = useMemo(() => (toolbarShown ? detectionLabels(detections) : NO_LABELS), [toolbarShown, detections]);
  const choices = useMemo(() => labelChoices(foundLabels, rules?.labels ?? []), [foundLabels, rules]);

  const mode = viewerMode({ text, documentId, anonymizedText, stage });
  const search = useDocumentSearch(documentId, text, mode, viewMode);
  const plainText = useRef<HTMLDivElement>(null);
  const locatePlain = useCallback<Locate>(() => (plainText.current ? { element: plainText.current, base: 0 } : null), []);
  useSearchHighlights({
    containerRef: plainText,
    matches: search.plainActive ? search.matches : NO_MATCHES,
    currentMatchIndex: search.currentIndex,
    locate: locatePlain,
    enabled: search.plainActive,
    name: "tavrin-search-idle",
    reveal: "match",
  });
  const complete = stage === "complete" && !isDetecting;
  // A loaded document continues with its detection.
  const detectButton = useTakeDroppedFocus<HTMLButtonElement>(mode === "plain" && documentId !== null && !isDetecting);
  const redetectPending = isRedetectPending(detectedInputs, {
    language: detectionLanguage,
    depth: detectionDepth,
    ruleSignature: rules?.signature ?? null,
  });
  const warnings = useMemo(
    () => documentWarnings(extractionWarnings, extractionMethod),
    [extractionWarnings, extractionMethod],
  );

  const selectDetection = useCallback((detection: WorkspaceDetection) => setSelectedDetectionId(detection.id), []);
  // The review's actions act on the document open when they are taken.
  const handlers = useReviewHandlers(documentId, selectDetection);
  const markManually = useCallback(
    (start: number, end: number, chosen: string, type: PiiType, label?: string) => {
      if (documentId === null) return;
      void addManualMark(documentId, label ? { start, end, text: chosen, pii_type: type, custom_label: label } : { start, end, text: chosen, pii_type: type });
    },
    [documentId],
  );
  const dismissSelection = useCallback(() => setPendingSelection(null), [setPendingSelection]);
  const proposeManualMark = useCallback(
    (start: number, end: number, chosen: string, anchorX: number, anchorY: number) =>
      setPendingSelection({ start, end, text: chosen, anchorX, anchorY }),
    [setPendingSelection],
  );

  // Leaving a document whose detection still runs stops that run; showing
  // another tab while the document stays open lets it go on.
  useEffect(() => {
    const shownId = documentId;
    return () => {
      if (shownId !== null && useDocumentStore.getState().id !== shownId) abortDetection(shownId);
    };
  }, [documentId]);

  // Escape drops a selection waiting for a manual mark.
  useEffect(() => {
    if (mode !== "review") return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") useDetectionStore.getState().setPendingSelection(null);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [mode]);

  useEffect(() => {
    if (stage !== "complete") return;
    const timer = setTimeout(() => {
      document.querySelector(".tavrin-highlight")?.scrollIntoView?.({ behavior: "smooth", block: "center" });
    }, FIRST_FINDING_DELAY_MS);
    return () => clearTimeout(timer);
  }, [stage]);

  const detect = () => {
    if (documentId !== null) void startDetection(documentId);
  };

  const close = async () => {
    if (!(await confirmLeaveRunningDetection(t("detection.leaveRunningConfirm")))) return;
    closeDocument();
  };

  const anonymize = async () => {
    if (documentId === null) return;
    const outcome = await useAnonymizationStore.getState().anonymize(documentId, useDetectionStore.getState().enabledTypes);
    if (outcome === "ok") {
      useProjectStore.getState().setHasActiveMapping(true);
      useEntityLabelStore.getState().markApplied();
    } else if (outcome !== "cancelled") {
      toast.error(t(outcome === "credential_store" ? "apiErrors.CREDENTIAL_STORE_UNAVAILABLE" : "anonymize.failed"));
    }
  };

  if (mode === "none") return null;

  if (mode === "result") {
    return (
      <div className="tavrin-viewer tavrin-viewer--result" data-testid="document-viewer" data-mode={mode}>
        <AnonymizedResultView
          anonymizedText={anonymizedText ?? ""}
          documentId={documentId ?? ""}
          filename={filename}
          mimeType={mimeType}
          stats={anonymizationStats}
          onBackToReview={clearAnonymization}
          onClear={() => void close()}
        />
        <MappingPanel mapping={mapping} stats={anonymizationStats} />
      </div>
    );
  }

  const name = filename || t("common.document");
  const copyOriginal = (
    <Button variant="outline" size="sm" onClick={() => void copyToClipboard(text ?? "")}>
      <Copy size={14} aria-hidden />
      {t("common.copyOriginal")}
    </Button>
  );
  const newDocument = (
    <Button variant="ghost" size="sm" onClick={() => void close()}>
      <FilePlus size={14} aria-hidden />
      {t("common.new")}
    </Button>
  );

  return (
    <div className="tavrin-viewer" data-testid="document-viewer" data-mode={mode}>
      <div className="tavrin-viewer__main">
        {search.open && <SearchBar {...search.bar} />}
        {mode === "plain" ? (
          <div className="tavrin-viewer__header">
            <FileText size={16} aria-hidden className="tavrin-viewer__file-icon" />
            <span className="tavrin-viewer__name" title={name}>
              {name}
            </span>
            <span className="tavrin-viewer__facts">
              · {formatNumber(charCount, i18n.language)} {t("common.characters")}
              {pageCount !== null && pageCount > 0 && <> · {t("common.pages", { count: pageCount })}</>}
            </span>
            <span className="tavrin-viewer__gap" />
            <Button ref={detectButton} size="sm" disabled={documentId === null || isDetecting} onClick={detect} data-tour="detect-button">
              {isDetecting ? <Spinner size={14} /> : <ScanSearch size={14} aria-hidden />}
              {t("detection.detectPii")}
            </Button>
            {copyOriginal}
            {newDocument}
          </div>
        ) : (
          <>
            <div className="tavrin-viewer__header tavrin-viewer__header--compact">
              <span className="tavrin-viewer__name" title={name}>
                {name}
              </span>
              {summaryShown && (
                <span className="tavrin-viewer__facts">
                  · {formatNumber(charCount, i18n.language)} {t("common.chars")}
                </span>
              )}
              <span className="tavrin-viewer__gap" />
              {isDetecting ? (
                <Button variant="outline" size="sm" onClick={cancelDetection}>
                  <Spinner size={14} />
                  {t("detection.cancel")}
                </Button>
              ) : (
                <Button variant="outline" size="sm" disabled={documentId === null} onClick={detect}>
                  <RotateCcw size={14} aria-hidden />
                  {t("detection.reDetect")}
                </Button>
              )}
              {copyOriginal}
              {newDocument}
            </div>
            {toolbarShown ? <ReviewToolbar /> : <div className="tavrin-toolbar tavrin-toolbar--pending" aria-hidden />}
          </>
        )}
        {isDetecting && <StageLine />}
        <DetectionWarningsBanner />
        {mode === "review" && complete && redetectPending && (
          <div className="tavrin-viewer__redetect" data-testid="redetect-banner">
            <span>{t("review.redetectPending")}</span>
            <Button size="sm" variant="outline" disabled={documentId === null} onClick={detect}>
              {t("review.redetectNow")}
            </Button>
          </div>
        )}
        {summaryShown && complete && detections.length > 0 && (
          <AnonymizeBar isAnonymizing={isAnonymizing} onAnonymize={() => void anonymize()} />
        )}
        {stage === "error" && error && (
          <div className="tavrin-viewer__error" role="alert" data-testid="detection-error">
            <AlertTriangle size={16} aria-hidden />
            <span>{error}</span>
          </div>
        )}
        <DocumentWarnings warnings={warnings} />
        {/* The plain text is reachable by Tab, so that a long one scrolls by keyboard too. */}
        {mode === "plain" ? (
          <div className="tavrin-viewer__plain" data-testid="document-text" role="region" aria-label={name} tabIndex={0}>
            <div ref={plainText} className="tavrin-viewer__plain-text">
              {text}
            </div>
          </div>
        ) : (
          <div className="tavrin-viewer__body" data-tour="document-body">
            <DocumentBody
              text={text ?? ""}
              detections={detections}
              viewMode={viewMode}
              selectedDetectionId={selectedDetectionId}
              onDetectionClick={selectDetection}
              onTextSelection={proposeManualMark}
              onConfirm={handlers.onConfirm}
              onReject={handlers.onReject}
              onReclassify={handlers.onReclassify}
              customLabels={choices}
              searchMatches={search.matches}
              searchCurrentIndex={search.currentIndex}
              searchEnabled={search.reviewActive}
              labelOverrides={labelOverrides}
            />
            <ManualMarkPopup selection={pendingSelection} onMark={markManually} onDismiss={dismissSelection} customLabels={choices} />
          </div>
        )}
      </div>
      {mode === "review" &&
        stage === "complete" &&
        (panelShown ? (
          <ReviewPanel activeDetectionId={selectedDetectionId} handlers={handlers} />
        ) : (
          // Holds the panel's width, so the text's column keeps its measure when the panel arrives.
          <div className="tavrin-viewer__side" aria-hidden />
        ))}
    </div>
  );
}
