import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import * as Dialog from "@radix-ui/react-dialog";
import { useRef, useState } from "react";
import { describe, expect, it } from "vitest";
import { ConfirmDialog } from "./ConfirmDialog";
import { DialogContent } from "./DialogContent";

/** A list whose rows each open the same confirmation; confirming deletes the row. */
function Rows({ initial }: { initial: string[] }) {
  const [rows, setRows] = useState(initial);
  const [marked, setMarked] = useState<string | null>(null);
  return (
    <>
      <button>top of the page</button>
      <ul aria-label="rows">
        {rows.map((row) => (
          <li key={row}>
            <button>open {row}</button>
            <button onClick={() => setMarked(row)}>delete {row}</button>
          </li>
        ))}
      </ul>
      <ConfirmDialog
        open={marked !== null}
        onOpenChange={(open) => {
          if (!open) setMarked(null);
        }}
        title="Delete?"
        description={`Delete ${marked ?? ""}`}
        confirmLabel="Delete"
        onConfirm={() => {
          setRows((all) => all.filter((row) => row !== marked));
          setMarked(null);
        }}
      />
    </>
  );
}

describe("the focus when a dialog closes", () => {
  it.each([
    { case: "cancelled: back to the row's own button", confirm: false, rows: ["a", "b"], focused: "delete b" },
    { case: "the row deleted: the list's first control", confirm: true, rows: ["a", "b"], focused: "open a" },
    { case: "the last row deleted: the nearest part still there", confirm: true, rows: ["b"], focused: "top of the page" },
  ])("$case", async ({ confirm, rows, focused }) => {
    const user = userEvent.setup();
    render(<Rows initial={rows} />);
    await user.click(screen.getByRole("button", { name: "delete b" }));
    const dialog = await screen.findByRole("alertdialog");
    // Cancel comes first, the confirming button last.
    const [cancel, confirming] = within(dialog).getAllByRole("button");
    await user.click(confirm ? confirming! : cancel!);
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    await waitFor(() => expect(screen.getByRole("button", { name: focused })).toHaveFocus());
  });

  it("a dialog that places the focus itself still gives it back on Escape", async () => {
    const user = userEvent.setup();
    render(<Edit />);
    await user.click(screen.getByRole("button", { name: "rename" }));
    await waitFor(() => expect(screen.getByRole("textbox")).toHaveFocus());
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.getByRole("button", { name: "rename" })).toHaveFocus());
  });
});

/** A dialog opened from state that focuses its field on opening. */
function Edit() {
  const [open, setOpen] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  return (
    <>
      <button onClick={() => setOpen(true)}>rename</button>
      <Dialog.Root open={open} onOpenChange={setOpen}>
        <Dialog.Portal>
          <DialogContent
            aria-describedby={undefined}
            onOpenAutoFocus={(event) => {
              event.preventDefault();
              field.current?.focus();
            }}
          >
            <Dialog.Title>Rename</Dialog.Title>
            <input ref={field} aria-label="name" />
          </DialogContent>
        </Dialog.Portal>
      </Dialog.Root>
    </>
  );
}
