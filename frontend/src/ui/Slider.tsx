import * as RadixSlider from "@radix-ui/react-slider";
import "./Slider.css";

export interface SliderProps {
  value: number;
  min: number;
  max: number;
  step: number;
  /** Called with the value under the pointer, or after a key press, whenever it differs from `value`. */
  onValueChange: (value: number) => void;
  /** The thumb's accessible name. */
  label: string;
  className?: string;
}

/** A one-thumb slider that shows `value`; the thumb moves when the caller takes a reported value. */
export function Slider({ value, min, max, step, onValueChange, label, className }: SliderProps) {
  return (
    <RadixSlider.Root
      className={className ? `tavrin-slider ${className}` : "tavrin-slider"}
      min={min}
      max={max}
      step={step}
      value={[value]}
      onValueChange={([next]) => {
        if (next !== undefined) onValueChange(next);
      }}
    >
      <RadixSlider.Track className="tavrin-slider__track">
        <RadixSlider.Range className="tavrin-slider__range" />
      </RadixSlider.Track>
      <RadixSlider.Thumb className="tavrin-slider__thumb" aria-label={label} />
    </RadixSlider.Root>
  );
}
