import * as Select from "@radix-ui/react-select";
import { ChevronDown, Plus } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { ALL_PII_TYPES, type PiiType } from "../../domain/piiTypes";
import type { PendingSelection } from "../../stores/detectionStore";
import { Button } from "../../ui/Button";
import "./review.css";
import { IconButton } from "../../ui/IconButton";
import { usePopupLayer } from "../../ui/popupLayer";

const LABEL_PREFIX = "label:";
/** A press outside dismisses only from this long after the popup appeared (the selecting press ends first). */
const OUTSIDE_PRESS_DELAY_MS = 100;
/** Open floating lists, menus and popovers of the page: a press in them keeps the popup. */
const FLOATING_LAYERS = "[data-radix-popper-content-wrapper], [role='listbox'], [role='menu'], [role='dialog']";

export interface ManualMarkPopupProps {
  selection: PendingSelection | null;
  onMark: (start: number, end: number, text: string, type: PiiType, label?: string) => void;
  onDismiss: () => void;
  customLabels?: readonly string[];
}

/** Offers a type for the selected text and turns it into a finding. */
export function ManualMarkPopup({ selection, onMark, onDismiss, customLabels = [] }: ManualMarkPopupProps) {
  const layer = usePopupLayer();
  const { t } = useTranslation();
  // Kept while hidden: the next selection starts with the last choice.
  const [choice, setChoice] = useState<string>("PERSON");
  const card = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!selection) return;
    let listening = false;
    const timer = setTimeout(() => (listening = true), OUTSIDE_PRESS_DELAY_MS);
    const onPress = (event: MouseEvent) => {
      if (!listening) return;
      const target = event.target as Element | null;
      if (!target || card.current?.contains(target) || target.closest?.(FLOATING_LAYERS)) return;
      onDismiss();
    };
    document.addEventListener("mousedown", onPress);
    return () => {
      clearTimeout(timer);
      document.removeEventListener("mousedown", onPress);
    };
  }, [selection, onDismiss]);

  if (!selection) return null;

  const mark = () => {
    if (choice.startsWith(LABEL_PREFIX)) {
      onMark(selection.start, selection.end, selection.text, "OTHER", choice.slice(LABEL_PREFIX.length));
    } else {
      onMark(selection.start, selection.end, selection.text, choice as PiiType);
    }
  };

  return createPortal(
    <div
      ref={card}
      className="tavrin-manual-mark"
      data-testid="manual-mark-popup"
      style={{ left: selection.anchorX - window.scrollX, top: selection.anchorY - window.scrollY }}
    >
      <Plus size={14} aria-hidden />
      <span className="tavrin-manual-mark__text" title={selection.text}>
        "{selection.text}"
      </span>
      <Select.Root value={choice} onValueChange={setChoice}>
        <Select.Trigger className="tavrin-button tavrin-manual-mark__type" data-variant="outline" data-size="sm" data-testid="manual-mark-type">
          <Select.Value />
          <Select.Icon>
            <ChevronDown size={14} aria-hidden />
          </Select.Icon>
        </Select.Trigger>
        <Select.Portal container={layer}>
          <Select.Content className="tavrin-menu tavrin-review-menu tavrin-manual-mark__list" position="popper" sideOffset={4}>
            <Select.Viewport>
              {ALL_PII_TYPES.map((type) => (
                <Select.Item key={type} className="tavrin-menu-item" value={type}>
                  <Select.ItemText>{t(`piiTypes.${type}`)}</Select.ItemText>
                </Select.Item>
              ))}
              {customLabels.map((label) => (
                <Select.Item key={label} className="tavrin-menu-item tavrin-mono" value={LABEL_PREFIX + label}>
                  <Select.ItemText>{label}</Select.ItemText>
                </Select.Item>
              ))}
            </Select.Viewport>
          </Select.Content>
        </Select.Portal>
      </Select.Root>
      <Button size="sm" onClick={mark}>
        {t("review.addManual")}
      </Button>
      <IconButton label={t("common.close")} hint={false} className="tavrin-manual-mark__dismiss" onClick={onDismiss}>
        ✕
      </IconButton>
    </div>,
    layer ?? document.body,
  );
}
