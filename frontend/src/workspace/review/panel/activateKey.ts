import type { KeyboardEvent } from "react";

/** Enter and Space act like a click on an element that behaves as a button. */
export function onActivateKey(action: () => void) {
  return (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
    event.preventDefault();
    action();
  };
}
