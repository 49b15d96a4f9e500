import { render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useTakeDroppedFocus } from "./useTakeDroppedFocus";

function Next({ ready }: { ready: boolean }) {
  const ref = useTakeDroppedFocus<HTMLButtonElement>(ready);
  return <button ref={ref}>next</button>;
}

describe("useTakeDroppedFocus", () => {
  afterEach(() => document.body.replaceChildren());

  it.each([
    { case: "focus on the page, control ready", elsewhere: false, ready: true, focused: true },
    { case: "focus on the page, control not ready", elsewhere: false, ready: false, focused: false },
    { case: "focus placed on another control", elsewhere: true, ready: true, focused: false },
  ])("$case", ({ elsewhere, ready, focused }) => {
    const other = document.createElement("input");
    document.body.append(other);
    if (elsewhere) other.focus();
    render(<Next ready={ready} />);
    expect(screen.getByRole("button", { name: "next" }) === document.activeElement).toBe(focused);
  });

  it("takes the focus when the control becomes ready later", () => {
    const { rerender } = render(<Next ready={false} />);
    rerender(<Next ready />);
    expect(screen.getByRole("button", { name: "next" })).toHaveFocus();
  });
});
