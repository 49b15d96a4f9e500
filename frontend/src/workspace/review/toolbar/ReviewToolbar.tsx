import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { formatNumber } from "../../../i18n/formatNumber";
import { useDetectionStore } from "../../../stores/detectionStore";
import { Spinner } from "../../../ui/Spinner";
import { usePaintedSteps } from "../../viewer/usePaintedSteps";
import { detectionLabels } from "../../viewer/viewerState";
import "../review.css";
import { AcceptMenu } from "./AcceptMenu";
import { ProfileSelect } from "./ProfileSelect";
import { SensitivitySlider } from "./SensitivitySlider";
import { StatusCounts } from "./StatusCounts";
import { TypeFilterMenu } from "./TypeFilterMenu";
import { useBulkActions } from "./useBulkActions";
import { ViewModeToggle } from "./ViewModeToggle";

function toggleViewMode() {
  const { viewMode, setViewMode } = useDetectionStore.getState();
  setViewMode(viewMode === "original" ? "anonymized" : "original");
}

/**
 * Run status and counts, bulk accept, filters, profile, sensitivity and the
 * preview switch, following the detection store's values they show; the
 * controls that a filter change leaves as they were are not drawn again.
 */
export function ReviewToolbar() {
  const { t, i18n } = useTranslation();
  const detections = useDetectionStore((state) => state.detections);
  const isDetecting = useDetectionStore((state) => state.isDetecting);
  const stage = useDetectionStore((state) => state.stage);
  const durationMs = useDetectionStore((state) => state.durationMs);
  const threshold = useDetectionStore((state) => state.confidenceThreshold);
  const enabledTypes = useDetectionStore((state) => state.enabledTypes);
  const disabledLabels = useDetectionStore((state) => state.disabledLabels);
  const viewMode = useDetectionStore((state) => state.viewMode);
  const { setConfidenceThreshold, togglePiiType, setAllTypesEnabled, toggleLabel } = useDetectionStore.getState();
  const { isBulkLoading, ...bulk } = useBulkActions();
  const pendingCount = useMemo(() => detections.filter((d) => d.status === "pending").length, [detections]);
  const customLabels = detectionLabels(detections);
  // The sensitivity and preview controls come a paint after the others, and
  // the profile select (a Radix select that draws its whole menu to learn
  // the chosen entry's text) a paint after them: each part of the toolbar is
  // drawn in a task of its own.
  const drawnSteps = usePaintedSteps(2);
  const rightShown = drawnSteps >= 1;
  const profileShown = drawnSteps >= 2;

  return (
    <div className="tavrin-toolbar" data-testid="review-toolbar">
      <span className="tavrin-toolbar__status">
        {isDetecting ? (
          <>
            <Spinner size={14} />
            {t("detection.candidatesFoundSoFar", { count: detections.length })}
          </>
        ) : (
          <>
            {stage === "complete" &&
              (durationMs !== null && durationMs >= 100
                ? t("detection.piiDetectionsFound", { count: detections.length, time: formatNumber(durationMs / 1000, i18n.language, 1) })
                : t("detection.piiDetectionsFoundNoTime", { count: detections.length }))}
            <StatusCounts detections={detections} />
          </>
        )}
      </span>
      <span className="tavrin-toolbar__divider" />
      <AcceptMenu {...bulk} currentThreshold={threshold} pendingCount={pendingCount} totalCount={detections.length} disabled={isBulkLoading} />
      <TypeFilterMenu
        enabledTypes={enabledTypes}
        onToggle={togglePiiType}
        onToggleAll={setAllTypesEnabled}
        customLabels={customLabels}
        disabledLabels={disabledLabels}
        onToggleLabel={toggleLabel}
      />
      {rightShown && (
        <>
          {profileShown && <ProfileSelect />}
          <span className="tavrin-toolbar__gap" />
          <SensitivitySlider value={threshold} onChange={setConfidenceThreshold} />
          <span className="tavrin-toolbar__divider" />
          <ViewModeToggle viewMode={viewMode} onToggle={toggleViewMode} />
        </>
      )}
    </div>
  );
}
