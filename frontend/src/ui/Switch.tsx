import * as RadixSwitch from "@radix-ui/react-switch";
import "./Switch.css";

export interface SwitchProps {
  /** Ties the switch to its `<label htmlFor>`, which gives it its name. */
  id: string;
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
  disabled?: boolean;
}

/** An on/off switch; it shows `checked` and reports the position the user asks for. */
export function Switch({ id, checked, onCheckedChange, disabled }: SwitchProps) {
  return (
    <RadixSwitch.Root id={id} className="tavrin-switch" checked={checked} onCheckedChange={onCheckedChange} disabled={disabled}>
      <RadixSwitch.Thumb className="tavrin-switch__thumb" />
    </RadixSwitch.Root>
  );
}
