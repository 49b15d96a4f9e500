import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import "../i18n/i18n";
import { installFakeHost, refuse, type FakeHost } from "../test/fakeHost";
import { SupportActions } from "./SupportActions";

let host: FakeHost | null = null;

afterEach(() => {
  cleanup();
  host?.remove();
  host = null;
});

describe("SupportActions in the desktop window", () => {
  it("opens the mail quietly where a program takes it", async () => {
    host = installFakeHost({ open_external_url: null });
    render(<SupportActions />);
    await userEvent.click(screen.getByRole("button", { name: "Contact Support" }));
    await waitFor(() => expect(host!.commands()).toContain("open_external_url"));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    ["copies it", null, "Copied to clipboard"],
    // Refused by the host, and the page has no clipboard of its own here.
    ["says when it cannot be copied", refuse("no clipboard"), "Failed to copy to clipboard"],
  ])("writes the address out where no program takes the mail, and %s", async (_label, clipboard, result) => {
    host = installFakeHost({ open_external_url: refuse("external URL could not be opened"), write_clipboard_text: clipboard });
    render(<SupportActions />);
    await userEvent.click(screen.getByRole("button", { name: "Contact Support" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("No mail app could be opened. Write to us at support@tavrin.app.");
    await userEvent.click(screen.getByRole("button", { name: "Copy address" }));
    expect(await screen.findByRole("button", { name: result })).toBeInTheDocument();
    expect(host.calls.filter((call) => call.command === "write_clipboard_text").map((call) => call.args)).toEqual([
      { text: "support@tavrin.app" },
    ]);
  });
});
