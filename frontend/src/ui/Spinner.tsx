import { LoaderCircle } from "lucide-react";
import "./ui.css";

/** A spinning progress ring in the primary colour. */
export function Spinner({ size = 20, label }: { size?: number; label?: string }) {
  return (
    <LoaderCircle
      className="tavrin-spinner"
      size={size}
      role={label ? "status" : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : true}
    />
  );
}
