import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import * as Select from "@radix-ui/react-select";
import * as Slider from "@radix-ui/react-slider";
import {
  Check,
  CheckCheck,
  CheckCircle2,
  ChevronDown,
  Clock,
  EyeOff,
  Layers,
  ScanText,
  SlidersHorizontal,
  XCircle,
} from "lucide-react";
import { memo, useMemo } from "react";
import { useTranslation } from "react-i18next";
import { ALL_PII_TYPES, type PiiType } from "../../domain/piiTypes";
import { ProfileSelectMenu } from "../../profiles/ProfileSelectMenu";
import { useProfileSelect } from "../../profiles/useProfileSelect";
import type { DetectionStage, ViewMode, WorkspaceDetection } from "../../stores/detectionStore";
import { Button } from "../../ui/Button";
import { Spinner } from "../../ui/Spinner";
import { Tip } from "./Tip";
import { TypeDot } from "./TypeDot";
import "./review.css";

export interface ReviewToolbarProps {
  detections: readonly WorkspaceDetection[];
  confidenceThreshold: number;
  enabledTypes: readonly PiiType[];
  customLabels: readonly string[];
  disabledLabels: readonly string[];
  onToggleLabel: (label: string) => void;
  viewMode: ViewMode;
  isDetecting: boolean;
  stage: DetectionStage;
  durationMs: number | null;
  onSetThreshold: (threshold: number) => void;
  onTogglePiiType: (type: PiiType) => void;
  onToggleAllTypes: (enabled: boolean) => void;
  onToggleViewMode: () => void;
  onConfirmAll: () => void;
  onConfirmHighConfidence: () => void;
  onConfirmAboveThreshold: () => void;
  onResetAll: () => void;
  isBulkLoading: boolean;
}

/** Run status and counts, bulk accept, filters, profile, sensitivity and the preview switch. */
export function ReviewToolbar(props: ReviewToolbarProps) {
  const { t } = useTranslation();
  const { detections, isDetecting, stage, durationMs } = props;
  const pendingCount = useMemo(() => detections.filter((d) => d.status === "pending").length, [detections]);

  let status;
  if (isDetecting) {
    status = (
      <span className="tavrin-toolbar__status">
        <Spinner size={14} />
        {t("detection.candidatesFoundSoFar", { count: detections.length })}
      </span>
    );
  } else if (stage === "complete") {
    status = (
      <span className="tavrin-toolbar__status">
        {durationMs !== null && durationMs >= 100
          ? t("detection.piiDetectionsFound", { count: detections.length, time: (durationMs / 1000).toFixed(1) })
          : t("detection.piiDetectionsFoundNoTime", { count: detections.length })}
        <StatusCounts detections={detections} />
      </span>
    );
  } else {
    status = (
      <span className="tavrin-toolbar__status">
        <StatusCounts detections={detections} />
      </span>
    );
  }

  return (
    <div className="tavrin-toolbar" data-testid="review-toolbar">
      {status}
      <span className="tavrin-toolbar__divider" />
      <AcceptMenu
        onConfirmAll={props.onConfirmAll}
        onConfirmHighConfidence={props.onConfirmHighConfidence}
        onConfirmAboveThreshold={props.onConfirmAboveThreshold}
        currentThreshold={props.confidenceThreshold}
        onResetAll={props.onResetAll}
        pendingCount={pendingCount}
        totalCount={detections.length}
        disabled={props.isBulkLoading}
      />
      <TypeFilterMenu
        enabledTypes={props.enabledTypes}
        onToggle={props.onTogglePiiType}
        onToggleAll={props.onToggleAllTypes}
        customLabels={props.customLabels}
        disabledLabels={props.disabledLabels}
        onToggleLabel={props.onToggleLabel}
      />
      <ProfileSelect />
      <span className="tavrin-toolbar__gap" />
      <SensitivitySlider value={props.confidenceThreshold} onChange={props.onSetThreshold} />
      <span className="tavrin-toolbar__divider" />
      <ViewModeToggle viewMode={props.viewMode} onToggle={props.onToggleViewMode} />
    </div>
  );
}

/** Confirmed, pending and rejected counts, each only when above 0. */
export const StatusCounts = memo(function StatusCounts({ detections }: { detections: readonly WorkspaceDetection[] }) {
  const counts = useMemo(() => {
    const result = { confirmed: 0, pending: 0, rejected: 0 };
    for (const d of detections) result[d.status] += 1;
    return result;
  }, [detections]);
  if (detections.length === 0) return null;
  return (
    <span className="tavrin-status-counts" data-testid="status-counts">
      {counts.confirmed > 0 && (
        <span className="tavrin-status-counts__item" data-status="confirmed">
          <CheckCircle2 size={12} aria-hidden />
          {counts.confirmed}
        </span>
      )}
      {counts.pending > 0 && (
        <span className="tavrin-status-counts__item" data-status="pending">
          <Clock size={12} aria-hidden />
          {counts.pending}
        </span>
      )}
      {counts.rejected > 0 && (
        <span className="tavrin-status-counts__item" data-status="rejected">
          <XCircle size={12} aria-hidden />
          {counts.rejected}
        </span>
      )}
    </span>
  );});

export interface AcceptMenuProps {
  onConfirmAll: () => void;
  onConfirmHighConfidence: () => void;
  onConfirmAboveThreshold: () => void;
  currentThreshold: number;
  onResetAll: () => void;
  pendingCount: number;
  totalCount: number;
  disabled: boolean;
}

export function AcceptMenu(props: AcceptMenuProps) {
  const { t } = useTranslation();
  const reviewed = props.totalCount - props.pendingCount;
  const hasPending = props.pendingCount > 0;
  return (
    <DropdownMenu.Root modal={false}>
      <DropdownMenu.Trigger asChild>
        <Button variant="outline" size="sm" data-tour="toolbar-accept" disabled={props.disabled || props.totalCount === 0}>
          <CheckCheck size={14} aria-hidden />
          {t("review.accept")}
          <ChevronDown size={14} aria-hidden />
        </Button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content className="tavrin-menu tavrin-review-menu" align="start" sideOffset={4}>
          {hasPending && (
            <>
              <DropdownMenu.Item className="tavrin-menu-item" onSelect={props.onConfirmAll}>
                {t("review.acceptAll", { count: props.pendingCount })}
              </DropdownMenu.Item>
              <DropdownMenu.Item className="tavrin-menu-item" onSelect={props.onConfirmHighConfidence}>
                {t("review.acceptHighConfidence")}
              </DropdownMenu.Item>
              <DropdownMenu.Item className="tavrin-menu-item" onSelect={props.onConfirmAboveThreshold}>
                {t("review.acceptAboveThreshold", { pct: Math.round(props.currentThreshold * 100) })}
              </DropdownMenu.Item>
            </>
          )}
          {hasPending && reviewed > 0 && <DropdownMenu.Separator className="tavrin-menu-separator" />}
          {reviewed > 0 && (
            <DropdownMenu.Item className="tavrin-menu-item" onSelect={props.onResetAll}>
              {t("review.resetToPending")}
            </DropdownMenu.Item>
          )}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

export interface TypeFilterMenuProps {
  enabledTypes: readonly PiiType[];
  onToggle: (type: PiiType) => void;
  onToggleAll: (enabled: boolean) => void;
  customLabels?: readonly string[];
  disabledLabels?: readonly string[];
  onToggleLabel?: (label: string) => void;
}

/** Keeps the menu open, so several entries can be switched in a row. */
function stayOpen(event: Event) {
  event.preventDefault();
}

export const TypeFilterMenu = memo(function TypeFilterMenu({
  enabledTypes,
  onToggle,
  onToggleAll,
  customLabels = [],
  disabledLabels = [],
  onToggleLabel,
}: TypeFilterMenuProps) {
  const { t } = useTranslation();
  const allEnabled = enabledTypes.length === ALL_PII_TYPES.length;
  const enabled = new Set<string>(enabledTypes);
  return (
    <DropdownMenu.Root modal={false}>
      <DropdownMenu.Trigger asChild>
        <Button variant="outline" size="sm" data-tour="toolbar-types">
          <Layers size={14} aria-hidden />
          {t("review.types")}
          {!allEnabled && (
            <span className="tavrin-count-badge" data-tone={enabledTypes.length === 0 ? "destructive" : "primary"} data-testid="types-badge">
              {enabledTypes.length}
            </span>
          )}
        </Button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content className="tavrin-menu tavrin-review-menu tavrin-type-filter" align="start" sideOffset={4}>
          <div className="tavrin-review-menu__header">
            <span className="tavrin-review-menu__heading">{t("review.piiTypes")}</span>
            <button type="button" className="tavrin-link-button" onClick={() => onToggleAll(!allEnabled)}>
              {allEnabled ? t("review.deselectAll") : t("review.selectAll")}
            </button>
          </div>
          <DropdownMenu.Separator className="tavrin-menu-separator" />
          {ALL_PII_TYPES.map((type) => (
            <DropdownMenu.CheckboxItem
              key={type}
              className="tavrin-menu-item"
              checked={enabled.has(type)}
              onCheckedChange={() => onToggle(type)}
              onSelect={stayOpen}
            >
              <TypeDot type={type} />
              {t(`piiTypes.${type}`)}
              <DropdownMenu.ItemIndicator className="tavrin-menu-indicator">
                <Check size={14} aria-hidden />
              </DropdownMenu.ItemIndicator>
            </DropdownMenu.CheckboxItem>
          ))}
          {customLabels.length > 0 && (
            <>
              <DropdownMenu.Separator className="tavrin-menu-separator" />
              <DropdownMenu.Label className="tavrin-review-menu__heading">{t("review.customTypes")}</DropdownMenu.Label>
              {customLabels.map((label) => (
                <DropdownMenu.CheckboxItem
                  key={label}
                  className="tavrin-menu-item"
                  checked={!disabledLabels.includes(label)}
                  onCheckedChange={() => onToggleLabel?.(label)}
                  onSelect={stayOpen}
                >
                  <TypeDot type="OTHER" customLabel />
                  <span className="tavrin-mono">{label}</span>
                  <DropdownMenu.ItemIndicator className="tavrin-menu-indicator">
                    <Check size={14} aria-hidden />
                  </DropdownMenu.ItemIndicator>
                </DropdownMenu.CheckboxItem>
              ))}
            </>
          )}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );});

/**
 * The saved detection setup as a profile or preset; choosing one applies it.
 * The review's own threshold and filters play no part in what it shows.
 */
export const ProfileSelect = memo(function ProfileSelect() {
  const { t } = useTranslation();
  const { profiles, selection, text, busy, choose } = useProfileSelect();

  return (
    <Select.Root value={selection.value} onValueChange={(value) => void choose(value)} disabled={busy}>
      <Tip content={t("toolbar.profileSelect")}>
        <Select.Trigger className="tavrin-button tavrin-profile-trigger" data-variant="outline" data-size="sm" data-tour="toolbar-profile" aria-label={t("toolbar.profileSelect")}>
          <Select.Value>{text}</Select.Value>
          <Select.Icon>{busy ? <Spinner size={14} /> : <ChevronDown size={14} aria-hidden />}</Select.Icon>
        </Select.Trigger>
      </Tip>
      <ProfileSelectMenu profiles={profiles} className="tavrin-review-menu" />
    </Select.Root>
  );});

/** "Strict" from 0.7, "Balanced" from 0.4, else "Aggressive". */
export function sensitivityKey(value: number) {
  if (value >= 0.7) return "review.sensitivityStrict" as const;
  if (value >= 0.4) return "review.sensitivityBalanced" as const;
  return "review.sensitivityAggressive" as const;
}

export function SensitivitySlider({ value, onChange }: { value: number; onChange: (value: number) => void }) {
  const { t } = useTranslation();
  return (
    <Tip
      content={
        <>
          <strong>{t("review.sensitivity")}</strong>
          <br />
          {t("review.sensitivityHint")}
        </>
      }
    >
      <div className="tavrin-sensitivity" data-tour="toolbar-sensitivity">
        <SlidersHorizontal size={14} aria-hidden />
        <Slider.Root
          className="tavrin-slider"
          min={0}
          max={1}
          step={0.05}
          value={[value]}
          onValueChange={([next]) => {
            if (next !== undefined) onChange(Math.round(next * 100) / 100);
          }}
        >
          <Slider.Track className="tavrin-slider__track">
            <Slider.Range className="tavrin-slider__range" />
          </Slider.Track>
          <Slider.Thumb className="tavrin-slider__thumb" aria-label={t("review.confidenceThreshold")} />
        </Slider.Root>
        <span className="tavrin-sensitivity__text" data-testid="sensitivity-text">
          {t(sensitivityKey(value))} ({Math.round(value * 100)}%)
        </span>
      </div>
    </Tip>
  );
}

export const ViewModeToggle = memo(function ViewModeToggle({ viewMode, onToggle }: { viewMode: ViewMode; onToggle: () => void }) {
  const { t } = useTranslation();
  const preview = viewMode === "anonymized";
  return (
    <Tip content={preview ? t("review.switchOriginal") : t("review.previewAnonymized")}>
      <Button variant={preview ? "default" : "outline"} size="sm" onClick={onToggle} data-testid="view-mode-toggle" aria-pressed={preview}>
        {preview ? <EyeOff size={14} aria-hidden /> : <ScanText size={14} aria-hidden />}
        {preview ? t("review.viewAnonymized") : t("review.viewOriginal")}
      </Button>
    </Tip>
  );});
