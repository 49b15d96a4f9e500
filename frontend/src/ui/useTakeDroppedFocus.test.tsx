import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useTakeDroppedFocus } from "./useTakeDroppedFocus";

function Next({ ready }: { ready: boolean }) {
  const ref = useTakeDroppedFocus<HTMLButtonElement>(ready);
  return <button ref={ref}>next</button>;
}

/** Lets the next frame be painted and the task after it run. */
const painted = () => act(() => new Promise<void>((done) => requestAnimationFrame(() => setTimeout(done, 0))));

describe("useTakeDroppedFocus", () => {
  afterEach(() => document.body.replaceChildren());

  it.each([
    { case: "focus on the page, control ready", elsewhere: false, ready: true, focused: true },
    { case: "focus on the page, control not ready", elsewhere: false, ready: false, focused: false },
    { case: "focus placed on another control", elsewhere: true, ready: true, focused: false },
  ])("$case", async ({ elsewhere, ready, focused }) => {
    const other = document.createElement("input");
    document.body.append(other);
    if (elsewhere) other.focus();
    render(<Next ready={ready} />);
    await painted();
    expect(screen.getByRole("button", { name: "next" }) === document.activeElement).toBe(focused);
  });

  it("takes the focus when the control becomes ready later", async () => {
    const { rerender } = render(<Next ready={false} />);
    await painted();
    rerender(<Next ready />);
    await painted();
    expect(screen.getByRole("button", { name: "next" })).toHaveFocus();
  });
});
