import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import * as Popover from "@radix-ui/react-popover";
import { Check, ChevronRight, X } from "lucide-react";
import { Fragment, useId, useMemo, type ReactElement } from "react";
import { useTranslation } from "react-i18next";
import { useTypeColors } from "../../theme/useTypeColors";
import type { PiiType } from "../../domain/piiTypes";
import type { WorkspaceDetection } from "../../stores/detectionStore";
import { Button } from "../../ui/Button";
import { confidenceBand, detectionCustomLabel, sourceLabel } from "./reviewGroups";
import { TypeDot } from "./TypeDot";
import "./review.css";
import { usePopupLayer } from "../../ui/popupLayer";

/** The type menu's groups, in menu order. */
export const TYPE_PICKER_GROUPS: ReadonlyArray<{ heading: "review.personContact" | "review.identityFinance" | "review.entityContext"; types: readonly PiiType[] }> = [
  { heading: "review.personContact", types: ["PERSON", "EMAIL", "PHONE", "ADDRESS"] },
  {
    heading: "review.identityFinance",
    types: ["IBAN", "BANK_ACCOUNT", "CREDIT_CARD", "MONETARY_VALUE", "TAX_ID", "VAT_ID", "SSN", "ID_CARD", "LICENSE_PLATE", "VIN"],
  },
  { heading: "review.entityContext", types: ["ORGANIZATION", "COMPANY_REG", "LOCATION", "DATE", "IP_ADDRESS", "URL", "CASE_NUMBER", "OTHER"] },
];

const BAND_KEYS = { high: "review.confidenceHigh", medium: "review.confidenceMedium", low: "review.confidenceLow" } as const;

export interface TypePickerProps {
  currentType: PiiType;
  currentLabel: string | null;
  customLabels?: readonly string[];
  onSelect: (type: PiiType) => void;
  onSelectLabel?: (label: string) => void;
  trigger: ReactElement;
  disabled?: boolean;
}

export function TypePicker({ currentType, currentLabel, customLabels = [], onSelect, onSelectLabel, trigger, disabled }: TypePickerProps) {
  const layer = usePopupLayer();
  const { t } = useTranslation();
  return (
    <DropdownMenu.Root modal={false}>
      <DropdownMenu.Trigger asChild disabled={disabled}>
        {trigger}
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal container={layer}>
        <DropdownMenu.Content className="tavrin-menu tavrin-review-menu tavrin-type-picker" align="start" sideOffset={4} data-testid="type-picker">
          {TYPE_PICKER_GROUPS.map((group, index) => (
            <Fragment key={group.heading}>
              {index > 0 && <DropdownMenu.Separator className="tavrin-menu-separator" />}
              <DropdownMenu.Label className="tavrin-review-menu__heading">{t(group.heading)}</DropdownMenu.Label>
              {group.types.map((type) => (
                <DropdownMenu.Item key={type} className="tavrin-menu-item" onSelect={() => onSelect(type)}>
                  <TypeDot type={type} />
                  {t(`piiTypes.${type}`)}
                  {type === currentType && !(type === "OTHER" && currentLabel) && (
                    <Check size={14} aria-hidden className="tavrin-menu-indicator" />
                  )}
                </DropdownMenu.Item>
              ))}
            </Fragment>
          ))}
          {customLabels.length > 0 && onSelectLabel && (
            <>
              <DropdownMenu.Separator className="tavrin-menu-separator" />
              <DropdownMenu.Label className="tavrin-review-menu__heading">{t("review.customTypes")}</DropdownMenu.Label>
              {customLabels.map((label) => (
                <DropdownMenu.Item key={label} className="tavrin-menu-item" onSelect={() => onSelectLabel(label)}>
                  <TypeDot type="OTHER" customLabel />
                  <span className="tavrin-mono">{label}</span>
                  {currentType === "OTHER" && currentLabel === label && <Check size={14} aria-hidden className="tavrin-menu-indicator" />}
                </DropdownMenu.Item>
              ))}
            </>
          )}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

export interface DetectionPopoverProps {
  detection: WorkspaceDetection;
  isOpen: boolean;
  onOpenChange: (open: boolean) => void;
  onConfirm: () => void;
  onReject: () => void;
  onReclassify: (type: PiiType, label: string | null) => void;
  customLabels: readonly string[];
  /** The finding's mark. */
  anchor: HTMLElement;
  /**
   * False for a finding streamed during a run: its id is the page's own, so
   * no change could reach the backend before the run's final list comes.
   */
  editable: boolean;
}

/** Confirm, reject or reclassify one finding, above its mark. */
export function DetectionPopover({
  detection,
  isOpen,
  onOpenChange,
  onConfirm,
  onReject,
  onReclassify,
  customLabels,
  anchor,
  editable,
}: DetectionPopoverProps) {
  const layer = usePopupLayer();
  const { t } = useTranslation();
  const anchorRef = useMemo(() => ({ current: anchor }), [anchor]);
  const titleId = useId();
  const colors = useTypeColors(detection.pii_type);
  const confirmed = detection.status === "confirmed";
  const rejected = detection.status === "rejected";
  const act = (action: () => void) => () => {
    action();
    onOpenChange(false);
  };
  return (
    <Popover.Root open={isOpen} onOpenChange={onOpenChange}>
      <Popover.Anchor virtualRef={anchorRef} />
      <Popover.Portal container={layer}>
        <Popover.Content
          className="tavrin-popover tavrin-detection-popover"
          side="top"
          align="start"
          sideOffset={6}
          data-testid="detection-popover"
          aria-labelledby={titleId}
          onOpenAutoFocus={(event) => event.preventDefault()}
        >
          <div className="tavrin-detection-popover__header">
            <div className="tavrin-detection-popover__title" id={titleId}>
              <span className="tavrin-card__text">{detection.text}</span>
              <span className="tavrin-badge" style={{ backgroundColor: colors.bg, color: colors.text }}>
                {t(`piiTypes.${detection.pii_type}`)}
              </span>
              <span className="tavrin-detection-popover__confidence">
                {Math.round(detection.confidence * 100)}% · {t(BAND_KEYS[confidenceBand(detection.confidence)])}
              </span>
            </div>
            <span className="tavrin-detection-popover__source">{sourceLabel(detection.source, t)}</span>
            <Popover.Close className="tavrin-icon-button tavrin-detection-popover__close" aria-label={t("common.close")}>
              <X size={14} aria-hidden />
            </Popover.Close>
          </div>
          <div className="tavrin-detection-popover__actions">
            <Button size="sm" variant={confirmed ? "default" : "outline"} disabled={confirmed || !editable} onClick={act(onConfirm)}>
              <Check size={14} aria-hidden />
              {confirmed ? t("review.confirmed") : t("review.confirm")}
            </Button>
            <Button size="sm" variant={rejected ? "destructive" : "outline"} disabled={rejected || !editable} onClick={act(onReject)}>
              <X size={14} aria-hidden />
              {rejected ? t("review.rejected") : t("review.reject")}
            </Button>
          </div>
          <div className="tavrin-menu-separator" />
          <TypePicker
            currentType={detection.pii_type}
            currentLabel={detectionCustomLabel(detection)}
            customLabels={customLabels}
            disabled={!editable}
            onSelect={(type) => act(() => onReclassify(type, null))()}
            onSelectLabel={(label) => act(() => onReclassify("OTHER", label))()}
            trigger={
              <button type="button" className="tavrin-menu-item tavrin-detection-popover__reclassify" disabled={!editable}>
                <TypeDot type={detection.pii_type} />
                {t("review.reclassify")}
                <ChevronRight size={14} aria-hidden className="tavrin-menu-indicator" />
              </button>
            }
          />
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
