import * as Dialog from "@radix-ui/react-dialog";
import * as Tooltip from "@radix-ui/react-tooltip";
import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { AppLayout } from "../shell/AppLayout";
import { provideRadixPageApis } from "../test/radixInJsdom";
import { DialogContent } from "./DialogContent";
import { Select } from "./Select";

beforeAll(provideRadixPageApis);
afterEach(cleanup);

const OPTIONS = [
  { value: "a", label: "First" },
  { value: "b", label: "Second" },
];

function Page({ dialogOpen }: { dialogOpen: boolean }) {
  return (
    <Tooltip.Provider>
      <AppLayout>
        <Select value="a" options={OPTIONS} onValueChange={() => undefined} label="In the page" />
        <Dialog.Root open={dialogOpen}>
          <Dialog.Portal>
            <DialogContent aria-describedby={undefined}>
              <Dialog.Title>Dialog</Dialog.Title>
              <Select value="a" options={OPTIONS} onValueChange={() => undefined} label="In the dialog" />
            </DialogContent>
          </Dialog.Portal>
        </Dialog.Root>
      </AppLayout>
    </Tooltip.Provider>
  );
}

describe("popup layer", () => {
  it("draws a list opened in the main area inside the main landmark", async () => {
    render(<Page dialogOpen={false} />);
    await userEvent.click(screen.getByRole("combobox", { name: "In the page" }));
    expect(screen.getByRole("main")).toContainElement(await screen.findByRole("listbox"));
  });

  it("draws a list opened in a dialog on the body, outside the main area the dialog hides", async () => {
    render(<Page dialogOpen />);
    await userEvent.click(screen.getByRole("combobox", { name: "In the dialog" }));
    const list = await screen.findByRole("listbox");
    expect(document.querySelector("main")).not.toContainElement(list);
    expect(list.closest("[aria-hidden=true]")).toBeNull();
  });
});
