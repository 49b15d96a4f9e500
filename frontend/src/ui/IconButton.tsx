import { forwardRef, type ButtonHTMLAttributes, type ReactNode } from "react";
import "./ui.css";

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "children" | "aria-label" | "title"> {
  /** The button's accessible name. */
  label: string;
  /** The icon, drawn hidden from assistive technology (the label names the button). */
  children: ReactNode;
  /**
   * The browser's hover hint: the label unless given; false where a tooltip
   * of our own shows it, or where the button had none.
   */
  hint?: string | false;
}

/** A small button that shows only an icon; its label names it and is its hover hint. */
export const IconButton = forwardRef<HTMLButtonElement, IconButtonProps>(function IconButton(
  { label, hint = label, className, type = "button", children, ...rest },
  ref,
) {
  return (
    <button
      ref={ref}
      type={type}
      className={className ? `tavrin-icon-button ${className}` : "tavrin-icon-button"}
      aria-label={label}
      title={hint === false ? undefined : hint}
      {...rest}
    >
      {children}
    </button>
  );
});
