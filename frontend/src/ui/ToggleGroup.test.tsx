import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { ToggleGroup } from "./ToggleGroup";

afterEach(cleanup);

function Modes({ onChange }: { onChange: (value: string) => void }) {
  const [value, setValue] = useState("paste");
  return (
    <ToggleGroup
      label="Mode"
      value={value}
      onValueChange={(next) => {
        onChange(next);
        setValue(next);
      }}
      items={[
        { value: "paste", label: "Paste text" },
        { value: "file", label: "Open file" },
      ]}
    />
  );
}

describe("ToggleGroup", () => {
  it("keeps exactly one item on: pressing the selected one changes nothing", async () => {
    const onChange = vi.fn();
    render(<Modes onChange={onChange} />);
    await userEvent.click(screen.getByRole("radio", { name: "Paste text" }));
    expect(onChange).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole("radio", { name: "Open file" }));
    expect(onChange).toHaveBeenCalledWith("file");
    expect(screen.getByRole("radio", { name: "Open file" })).toHaveAttribute("aria-checked", "true");
    expect(screen.getByRole("radio", { name: "Paste text" })).toHaveAttribute("aria-checked", "false");
  });

  it("is one tab stop; the arrow keys move to the neighbour and select it, wrapping around", async () => {
    const onChange = vi.fn();
    render(<Modes onChange={onChange} />);
    await userEvent.tab();
    expect(screen.getByRole("radio", { name: "Paste text" })).toHaveFocus();
    await userEvent.keyboard("{ArrowRight}");
    expect(screen.getByRole("radio", { name: "Open file" })).toHaveFocus();
    await userEvent.keyboard("{ArrowRight}");
    expect(screen.getByRole("radio", { name: "Paste text" })).toHaveFocus();
    expect(onChange.mock.calls).toEqual([["file"], ["paste"]]);
    await userEvent.tab();
    expect(document.body).toHaveFocus();
  });
});
