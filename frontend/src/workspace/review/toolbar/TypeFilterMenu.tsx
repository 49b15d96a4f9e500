import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { Check, Layers } from "lucide-react";
import { memo } from "react";
import { useTranslation } from "react-i18next";
import { ALL_PII_TYPES, type PiiType } from "../../../domain/piiTypes";
import { Button } from "../../../ui/Button";
import { TypeDot } from "../TypeDot";
import { usePopupLayer } from "../../../ui/popupLayer";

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

/** Switches types and custom labels on and off for the review. */
export const TypeFilterMenu = memo(function TypeFilterMenu({
  enabledTypes,
  onToggle,
  onToggleAll,
  customLabels = [],
  disabledLabels = [],
  onToggleLabel,
}: TypeFilterMenuProps) {
  const layer = usePopupLayer();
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
      <DropdownMenu.Portal container={layer}>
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
  );
});
