import { ArrowUp, Check, ChevronDown, ChevronRight, Info, Search, X } from "lucide-react";
import { memo, useDeferredValue, useEffect, useMemo, useState, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { PiiType } from "../../domain/piiTypes";
import { useDetectionStore, type WorkspaceDetection } from "../../stores/detectionStore";
import { useDocumentStore } from "../../stores/documentStore";
import { residualRiskSignature, useResidualRiskStore } from "./residualRiskStore";
import { confidenceBand, detectionCustomLabel, groupDetections, groupItems, sourceLabel, type ReviewGroup } from "./reviewGroups";
import { TypeDot } from "./TypeDot";
import { useRevealedCount } from "./useRevealedCount";
import "./review.css";
import { IconButton } from "../../ui/IconButton";

type DetectionHandler = (detection: WorkspaceDetection) => void;
type ClusterHandler = (occurrences: WorkspaceDetection[]) => void;

export interface ReviewPanelProps {
  detections: readonly WorkspaceDetection[];
  activeDetectionId: string | null;
  confidenceThreshold: number;
  enabledTypes: readonly PiiType[];
  disabledLabels?: readonly string[];
  isDetectionComplete: boolean;
  onScrollTo: DetectionHandler;
  onConfirm: DetectionHandler;
  onReject: DetectionHandler;
  onConfirmCluster: ClusterHandler;
  onRejectCluster: ClusterHandler;
  onPromote: DetectionHandler;
}

/** Enter and Space act like a click on an element that behaves as a button. */
function onActivateKey(action: () => void) {
  return (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
    event.preventDefault();
    action();
  };
}

function Percent({ confidence }: { confidence: number }) {
  return (
    <span className="tavrin-confidence" data-band={confidenceBand(confidence)}>
      {Math.round(confidence * 100)}%
    </span>
  );
}

function RuleBadge() {
  const { t } = useTranslation();
  return (
    <span className="tavrin-badge" data-tone="rule" title={t("review.ruleBadgeHint")}>
      {t("review.sourceRule")}
    </span>
  );
}

const NO_LABELS: readonly string[] = [];

/** The findings grouped by type and custom label beside the text, with the possible PII below. */
export function ReviewPanel({
  detections,
  activeDetectionId,
  confidenceThreshold,
  enabledTypes,
  disabledLabels = NO_LABELS,
  isDetectionComplete,
  onScrollTo,
  onConfirm,
  onReject,
  onConfirmCluster,
  onRejectCluster,
  onPromote,
}: ReviewPanelProps) {
  const { t } = useTranslation();
  // The panel follows the filters in an interruptible render of its own, so
  // moving the slider over thousands of findings never holds up the page.
  const current = useMemo(
    () => ({ detections, confidenceThreshold, enabledTypes, disabledLabels }),
    [detections, confidenceThreshold, enabledTypes, disabledLabels],
  );
  const filters = useDeferredValue(current);
  const { groups, possible, visibleCount } = useMemo(
    () => groupDetections(filters.detections, filters.confidenceThreshold, filters.enabledTypes, filters.disabledLabels),
    [filters],
  );

  let body: ReactNode;
  if (isDetectionComplete && detections.length === 0) {
    body = (
      <div className="tavrin-review-panel__empty" data-testid="review-empty">
        <Search size={20} aria-hidden />
        <p>{t("detection.noDetections")}</p>
      </div>
    );
  } else if (visibleCount === 0 && possible.length === 0) {
    body = (
      <div className="tavrin-review-panel__empty" data-testid="review-filter-hint">
        <p>{t("review.noDetectionsFilter")}</p>
        <p className="tavrin-review-panel__hint">{t("review.noDetectionsFilterHint")}</p>
      </div>
    );
  } else {
    body = (
      <PanelList
        groups={groups}
        possible={possible}
        activeDetectionId={activeDetectionId}
        onScrollTo={onScrollTo}
        onConfirm={onConfirm}
        onReject={onReject}
        onConfirmCluster={onConfirmCluster}
        onRejectCluster={onRejectCluster}
        onPromote={onPromote}
      />
    );
  }

  return (
    <aside className="tavrin-viewer__side tavrin-review-panel" data-tour="review-panel" data-testid="review-panel">
      <div className="tavrin-review-panel__header">
        <span className="tavrin-review-panel__title">{t("review.detections")}</span>
        <span className="tavrin-review-panel__count" data-testid="review-visible-count">
          {t("review.itemsVisible", { count: visibleCount })}
        </span>
      </div>
      <ResidualRiskBanner />
      {body}
      <p className="tavrin-review-panel__scope">{t("review.scopeNote")}</p>
    </aside>
  );
}

interface PanelListProps {
  groups: readonly ReviewGroup[];
  possible: readonly WorkspaceDetection[];
  activeDetectionId: string | null;
  onScrollTo: DetectionHandler;
  onConfirm: DetectionHandler;
  onReject: DetectionHandler;
  onConfirmCluster: ClusterHandler;
  onRejectCluster: ClusterHandler;
  onPromote: DetectionHandler;
}

/**
 * The groups and the possible PII. Drawn again only when the grouping or the
 * selection changes, not on every move of the filters that the grouping
 * has not caught up with yet.
 */
const PanelList = memo(function PanelList({
  groups,
  possible,
  activeDetectionId,
  onScrollTo,
  onConfirm,
  onReject,
  onConfirmCluster,
  onRejectCluster,
  onPromote,
}: PanelListProps) {
  const { t } = useTranslation();
  const { count: possibleCount, marker: possibleMarker } = useRevealedCount(possible.length);
  return (
    <div className="tavrin-review-panel__list" data-reveal-root>
      {groups.map((group) => (
        <TypeGroup
          key={group.key}
          type={group.type}
          customLabel={group.customLabel}
          detections={group.detections}
          activeDetectionId={activeDetectionId}
          onScrollTo={onScrollTo}
          onConfirm={onConfirm}
          onReject={onReject}
          onConfirmCluster={onConfirmCluster}
          onRejectCluster={onRejectCluster}
        />
      ))}
      {possible.length > 0 && (
        <section className="tavrin-possible" data-testid="possible-pii">
          <h3 className="tavrin-possible__title">{t("review.possiblePii")}</h3>
          <p className="tavrin-review-panel__hint">{t("review.possiblePiiHint")}</p>
          {possible.slice(0, possibleCount).map((detection) => (
            <div key={detection.id} className="tavrin-possible__row">
              <CardItem
                detection={detection}
                isActive={detection.id === activeDetectionId}
                onScrollTo={onScrollTo}
                onConfirm={onConfirm}
                onReject={onReject}
              />
              <IconButton
                label={t("review.promote")}
                className="tavrin-card__action tavrin-possible__promote"
                onClick={() => onPromote(detection)}
              >
                <ArrowUp size={14} aria-hidden />
              </IconButton>
            </div>
          ))}
          {possibleCount < possible.length && <div ref={possibleMarker} className="tavrin-reveal-marker" />}
        </section>
      )}
    </div>
  );
});

export interface TypeGroupProps {
  type: PiiType;
  customLabel?: string | null;
  detections: readonly WorkspaceDetection[];
  activeDetectionId: string | null;
  onScrollTo: DetectionHandler;
  onConfirm: DetectionHandler;
  onReject: DetectionHandler;
  onConfirmCluster: ClusterHandler;
  onRejectCluster: ClusterHandler;
}

export const TypeGroup = memo(function TypeGroup({
  type,
  customLabel = null,
  detections,
  activeDetectionId,
  onScrollTo,
  onConfirm,
  onReject,
  onConfirmCluster,
  onRejectCluster,
}: TypeGroupProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(true);
  const items = useMemo(() => groupItems(detections), [detections]);
  const { count: shownCount, marker: shownMarker } = useRevealedCount(items.length);
  let confirmed = 0;
  let pending = 0;
  for (const d of detections) {
    if (d.status === "confirmed") confirmed += 1;
    else if (d.status === "pending") pending += 1;
  }
  const name = customLabel ?? t(`piiTypes.${type}`);
  return (
    <section className="tavrin-type-group" data-testid="type-group" data-group={customLabel ? `label:${customLabel}` : type}>
      <button type="button" className="tavrin-type-group__header" aria-expanded={open} onClick={() => setOpen(!open)}>
        {open ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
        <TypeDot type={type} customLabel={customLabel !== null} />
        <span className="tavrin-type-group__name">{name}</span>
        <span className="tavrin-toolbar__gap" />
        {confirmed > 0 && (
          <span className="tavrin-badge" data-tone="confirmed">
            {confirmed} ✓
          </span>
        )}
        {pending > 0 && <span className="tavrin-badge">{pending}</span>}
      </button>
      {open &&
        items.slice(0, shownCount).map((item) =>
          item.kind === "single" ? (
            <CardItem
              key={item.key}
              detection={item.detection}
              isActive={item.detection.id === activeDetectionId}
              onScrollTo={onScrollTo}
              onConfirm={onConfirm}
              onReject={onReject}
            />
          ) : (
            <ClusterCard
              key={item.key}
              occurrences={item.occurrences}
              activeDetectionId={item.occurrences.some((d) => d.id === activeDetectionId) ? activeDetectionId : null}
              onScrollTo={onScrollTo}
              onConfirmCluster={onConfirmCluster}
              onRejectCluster={onRejectCluster}
            />
          ),
        )}
      {open && shownCount < items.length && <div ref={shownMarker} className="tavrin-reveal-marker" />}
    </section>
  );
});

/** A card whose handlers take the card's finding, so unchanged cards are not drawn again. */
const CardItem = memo(function CardItem({
  detection,
  isActive,
  onScrollTo,
  onConfirm,
  onReject,
}: {
  detection: WorkspaceDetection;
  isActive: boolean;
  onScrollTo: DetectionHandler;
  onConfirm: DetectionHandler;
  onReject: DetectionHandler;
}) {
  return (
    <DetectionCard
      detection={detection}
      isActive={isActive}
      onScrollTo={() => onScrollTo(detection)}
      onConfirm={() => onConfirm(detection)}
      onReject={() => onReject(detection)}
    />
  );
});

export interface DetectionCardProps {
  detection: WorkspaceDetection;
  isActive: boolean;
  onScrollTo: () => void;
  onConfirm: () => void;
  onReject: () => void;
}

export function DetectionCard({ detection, isActive, onScrollTo, onConfirm, onReject }: DetectionCardProps) {
  const { t } = useTranslation();
  const label = detectionCustomLabel(detection);
  const rejected = detection.status === "rejected";
  const confirmed = detection.status === "confirmed";
  return (
    <div
      role="button"
      tabIndex={0}
      className="tavrin-card"
      data-testid="detection-card"
      data-detection-id={detection.id}
      data-status={detection.status}
      data-active={isActive || undefined}
      onClick={onScrollTo}
      onKeyDown={onActivateKey(onScrollTo)}
    >
      <span className="tavrin-card__chevron-space" />
      <TypeDot type={detection.pii_type} />
      <span className="tavrin-card__body">
        <span className="tavrin-card__text">{detection.text}</span>
        <span className="tavrin-card__facts">
          <Percent confidence={detection.confidence} />
          <span>{sourceLabel(detection.source, t)}</span>
          {confirmed && (
            <span className="tavrin-badge" data-tone="confirmed">
              ✓
            </span>
          )}
          {detection.rule_id && <RuleBadge />}
          {label && (
            <span className="tavrin-badge tavrin-mono" title={t("review.customTypeBadgeHint")}>
              [{label}]
            </span>
          )}
        </span>
      </span>
      <span className="tavrin-card__actions" onClick={(event) => event.stopPropagation()} onKeyDown={(event) => event.stopPropagation()}>
        {rejected ? (
          <IconButton label={t("review.restore")} className="tavrin-card__action" data-always onClick={onConfirm}>
            <Check size={14} aria-hidden />
          </IconButton>
        ) : (
          <>
            {!confirmed && (
              <IconButton label={t("review.confirm")} className="tavrin-card__action" onClick={onConfirm}>
                <Check size={14} aria-hidden />
              </IconButton>
            )}
            <IconButton label={t("review.reject")} className="tavrin-card__action" onClick={onReject}>
              <X size={14} aria-hidden />
            </IconButton>
          </>
        )}
      </span>
    </div>
  );
}

export interface ClusterCardProps {
  occurrences: WorkspaceDetection[];
  activeDetectionId: string | null;
  onScrollTo: DetectionHandler;
  onConfirmCluster: ClusterHandler;
  onRejectCluster: ClusterHandler;
}

export const ClusterCard = memo(function ClusterCard({ occurrences, activeDetectionId, onScrollTo, onConfirmCluster, onRejectCluster }: ClusterCardProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const first = occurrences[0]!;
  let longest = first;
  let highest = first.confidence;
  for (const d of occurrences) {
    if (d.text.length > longest.text.length) longest = d;
    if (d.confidence > highest) highest = d.confidence;
  }
  const allRejected = occurrences.every((d) => d.status === "rejected");
  const allConfirmed = occurrences.every((d) => d.status === "confirmed");
  const hasRule = occurrences.some((d) => d.rule_id);
  const active = !open && occurrences.some((d) => d.id === activeDetectionId);
  const toggle = () => setOpen(!open);
  return (
    <div className="tavrin-cluster" data-testid="cluster-card" data-rejected={allRejected || undefined}>
      <div
        role="button"
        tabIndex={0}
        className="tavrin-card"
        aria-expanded={open}
        data-active={active || undefined}
        data-status={allRejected ? "rejected" : allConfirmed ? "confirmed" : "pending"}
        onClick={toggle}
        onKeyDown={onActivateKey(toggle)}
      >
        {open ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
        <TypeDot type={first.pii_type} />
        <span className="tavrin-card__body">
          <span className="tavrin-card__text">{longest.text}</span>
          <span className="tavrin-card__facts">
            <Percent confidence={highest} />
            <span className="tavrin-badge" title={t("review.occurrences", { n: occurrences.length })}>
              ×{occurrences.length}
            </span>
            {allConfirmed && (
              <span className="tavrin-badge" data-tone="confirmed">
                ✓
              </span>
            )}
            {hasRule && <RuleBadge />}
          </span>
        </span>
        <span className="tavrin-card__actions" onClick={(event) => event.stopPropagation()} onKeyDown={(event) => event.stopPropagation()}>
          {!allConfirmed && (
            <IconButton label={t("review.confirmEntity")} className="tavrin-card__action" onClick={() => onConfirmCluster(occurrences)}>
              <Check size={14} aria-hidden />
            </IconButton>
          )}
          {!allRejected && (
            <IconButton label={t("review.rejectEntity")} className="tavrin-card__action" onClick={() => onRejectCluster(occurrences)}>
              <X size={14} aria-hidden />
            </IconButton>
          )}
        </span>
      </div>
      {open && (
        <ol className="tavrin-cluster__occurrences">
          {occurrences.map((d, i) => (
            <li
              key={d.id}
              role="button"
              tabIndex={0}
              className="tavrin-cluster__occurrence"
              data-status={d.status}
              data-active={d.id === activeDetectionId || undefined}
              onClick={() => onScrollTo(d)}
              onKeyDown={onActivateKey(() => onScrollTo(d))}
            >
              <span className="tavrin-cluster__number">{i + 1}.</span>
              <span className="tavrin-card__text">{d.text}</span>
              {d.status === "confirmed" && <Check size={12} aria-hidden />}
              {d.status === "rejected" && <X size={12} aria-hidden />}
            </li>
          ))}
        </ol>
      )}
    </div>
  );
});

/** A note when the document combines details that can point to a person indirectly. */
export function ResidualRiskBanner() {
  const { t } = useTranslation();
  const documentId = useDocumentStore((state) => state.id);
  const detections = useDetectionStore((state) => state.detections);
  const advisory = useResidualRiskStore((state) => state.advisory);
  const advisoryDocument = useResidualRiskStore((state) => state.documentId);
  const dismissed = useResidualRiskStore((state) => state.dismissed);
  const signature = useMemo(() => residualRiskSignature(detections), [detections]);
  const isDismissed = documentId !== null && dismissed.has(documentId);

  useEffect(() => {
    if (documentId !== null && !isDismissed) void useResidualRiskStore.getState().load(documentId);
  }, [documentId, signature, isDismissed]);

  if (documentId === null || isDismissed || advisoryDocument !== documentId || advisory?.flagged !== true) return null;
  return (
    <div className="tavrin-residual-risk" role="note" data-testid="residual-risk">
      <Info size={16} aria-hidden />
      <div>
        <p className="tavrin-residual-risk__title">{t("review.residualRisk.title")}</p>
        <p>{t("review.residualRisk.body")}</p>
      </div>
      <IconButton
        label={t("common.close")}
        onClick={() => useResidualRiskStore.getState().dismiss(documentId)}
      >
        <X size={14} aria-hidden />
      </IconButton>
    </div>
  );
}
