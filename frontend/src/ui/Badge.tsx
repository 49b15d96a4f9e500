import type { HTMLAttributes } from "react";
import "./Badge.css";

export interface BadgeProps extends HTMLAttributes<HTMLSpanElement> {
  /** The colour: neutral unless a tone is named. */
  tone?: "neutral" | "green" | "blue" | "violet";
  /** Monospaced text, for codes and names the user typed. */
  mono?: boolean;
}

/** A small rounded label beside other content. */
export function Badge({ tone = "neutral", mono = false, className, ...rest }: BadgeProps) {
  return (
    <span
      className={className ? `tavrin-badge ${className}` : "tavrin-badge"}
      data-tone={tone}
      data-mono={mono || undefined}
      {...rest}
    />
  );
}
