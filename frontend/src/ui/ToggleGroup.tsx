import { useRef, type KeyboardEvent, type ReactNode } from "react";
import "./ToggleGroup.css";

export interface ToggleItem<T extends string> {
  value: T;
  /** Shown beside the icon; also the item's accessible name. */
  label: string;
  icon?: ReactNode;
}

export interface ToggleGroupProps<T extends string> {
  items: readonly ToggleItem<T>[];
  value: T;
  onValueChange: (value: T) => void;
  /** The group's accessible name. */
  label?: string;
}

/**
 * A row of buttons of which exactly one is on. Pressing the selected one
 * again keeps it selected; the arrow keys move to and select a neighbour.
 */
export function ToggleGroup<T extends string>({ items, value, onValueChange, label }: ToggleGroupProps<T>) {
  const buttons = useRef<Array<HTMLButtonElement | null>>([]);

  const choose = (next: T) => {
    if (next !== value) onValueChange(next);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[event.key];
    if (step === undefined) return;
    event.preventDefault();
    const current = items.findIndex((item) => item.value === value);
    const next = (current + step + items.length) % items.length;
    buttons.current[next]?.focus();
    choose(items[next]!.value);
  };

  return (
    <div className="tavrin-toggle-group" role="radiogroup" aria-label={label} onKeyDown={onKeyDown}>
      {items.map((item, index) => {
        const selected = item.value === value;
        return (
          <button
            key={item.value}
            ref={(element) => {
              buttons.current[index] = element;
            }}
            type="button"
            role="radio"
            aria-checked={selected}
            data-state={selected ? "on" : "off"}
            tabIndex={selected ? 0 : -1}
            className="tavrin-toggle-group__item"
            onClick={() => choose(item.value)}
          >
            {item.icon}
            {item.label}
          </button>
        );
      })}
    </div>
  );
}
