import type { CSSProperties } from "react";
import { CUSTOM_LABEL_COLOR, piiTypeColor } from "../../domain/piiTypeColors";
import "./TypeDot.css";

/** The colour dot of a type, or the one dot of every custom label; the stylesheet picks the theme's pair. */
export function TypeDot({ type, customLabel = false }: { type: string; customLabel?: boolean }) {
  const colors = customLabel ? CUSTOM_LABEL_COLOR : piiTypeColor(type);
  const style = {
    "--dot-bg": colors.light.bg,
    "--dot-border": colors.light.border,
    "--dot-bg-dark": colors.dark.bg,
    "--dot-border-dark": colors.dark.border,
  } as CSSProperties;
  return <span className="tavrin-type-dot" aria-hidden style={style} />;
}
