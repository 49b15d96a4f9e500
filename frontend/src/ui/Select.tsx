import * as RadixSelect from "@radix-ui/react-select";
import { Check, ChevronDown } from "lucide-react";
import "./ui.css";
import "./Select.css";
import { usePopupLayer } from "./popupLayer";

// The menu and item looks are the application's menus' (`tavrin-menu`).

export interface SelectOption<T extends string> {
  value: T;
  label: string;
}

export interface SelectProps<T extends string> {
  /** A value outside the options selects none of them. */
  value: string;
  options: readonly SelectOption<T>[];
  /** Called only with an option other than the selected one. */
  onValueChange: (value: T) => void;
  /** The select's accessible name. */
  label: string;
  /** The trigger's width, such as "12rem". */
  width?: string;
  disabled?: boolean;
}

/** A drop-down choice of one option; choosing the selected option again changes nothing. */
export function Select<T extends string>({ value, options, onValueChange, label, width, disabled }: SelectProps<T>) {
  const layer = usePopupLayer();
  const choose = (next: string) => {
    const option = options.find((candidate) => candidate.value === next);
    if (option && option.value !== value) onValueChange(option.value);
  };
  return (
    <RadixSelect.Root value={value} onValueChange={choose} disabled={disabled}>
      <RadixSelect.Trigger className="tavrin-input tavrin-select" style={{ width }} aria-label={label}>
        <RadixSelect.Value />
        <RadixSelect.Icon className="tavrin-select__icon">
          <ChevronDown size={16} aria-hidden />
        </RadixSelect.Icon>
      </RadixSelect.Trigger>
      <RadixSelect.Portal container={layer}>
        <RadixSelect.Content className="tavrin-menu tavrin-select__content" position="popper" sideOffset={4}>
          <RadixSelect.Viewport>
            {options.map((option) => (
              <RadixSelect.Item key={option.value} className="tavrin-menu-item" value={option.value}>
                <RadixSelect.ItemText>{option.label}</RadixSelect.ItemText>
                <RadixSelect.ItemIndicator className="tavrin-menu-indicator">
                  <Check size={14} aria-hidden />
                </RadixSelect.ItemIndicator>
              </RadixSelect.Item>
            ))}
          </RadixSelect.Viewport>
        </RadixSelect.Content>
      </RadixSelect.Portal>
    </RadixSelect.Root>
  );
}
