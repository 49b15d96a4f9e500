import type { ButtonHTMLAttributes, Ref } from "react";
import "./ui.css";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: "default" | "outline" | "ghost" | "destructive";
  size?: "default" | "sm";
  ref?: Ref<HTMLButtonElement>;
}

/** The application's button; the primary colour unless a variant says otherwise. */
export function Button({ variant = "default", size = "default", type = "button", className, ...rest }: ButtonProps) {
  return (
    <button
      type={type}
      className={className ? `tavrin-button ${className}` : "tavrin-button"}
      data-variant={variant}
      data-size={size}
      {...rest}
    />
  );
}
