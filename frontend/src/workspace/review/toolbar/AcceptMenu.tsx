import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { CheckCheck, ChevronDown } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Button } from "../../../ui/Button";
import { usePopupLayer } from "../../../ui/popupLayer";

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

/** The bulk accept and reset menu of the review. */
export function AcceptMenu(props: AcceptMenuProps) {
  const layer = usePopupLayer();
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
      <DropdownMenu.Portal container={layer}>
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
