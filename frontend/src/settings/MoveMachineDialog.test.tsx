import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import "../i18n/i18n";
import { KeyRecoveryNotice } from "../safety/KeyRecoveryNotice";
import { useProjectStore } from "../stores/projectStore";
import { useSettingsStore } from "../stores/settingsStore";
import { stubBackend, type RouteAnswer } from "../test/fakeBackend";
import { jsonBody, jsonResponse } from "../test/fakeFetch";
import { installFakeHost, type FakeHost } from "../test/fakeHost";
import { fakeToast } from "../test/fakeToast";
import { provideRadixPageApis } from "../test/radixInJsdom";
import { MoveMachineDialog } from "./MoveMachineDialog";
import type { MoveMachinePath } from "./moveMachinePath";

vi.mock("sonner", async () => ({ toast: (await import("../test/fakeToast")).fakeToast.toast }));

const KEY = "a2V5LWJ5dGVzLWZvci10aGUtZ3VpZGUtdGVzdHMAAAAAAAAAAAAA";
const settingsInitial = useSettingsStore.getState();
const projectsInitial = useProjectStore.getState();
let host: FakeHost | null = null;

beforeAll(provideRadixPageApis);

afterEach(() => {
  cleanup();
  host?.remove();
  host = null;
  fakeToast.reset();
  useSettingsStore.setState(settingsInitial, true);
  useProjectStore.setState(projectsInitial, true);
  vi.unstubAllGlobals();
});

const failure = (code: string | null, status = 400): RouteAnswer => () =>
  jsonResponse({ detail: "refused", ...(code ? { error_code: code } : {}) }, status);

function backend(routes: Record<string, RouteAnswer> = {}) {
  return stubBackend({
    "GET /security/key": () => jsonResponse({ key_base64: KEY }),
    "POST /security/key": () => jsonResponse({ ok: true }),
    "PUT /settings": (request) => jsonResponse(jsonBody(request)),
    "GET /projects": () => jsonResponse([]),
    ...routes,
  });
}

/** The guide as the settings tab holds it: a button opens it on a path, its own closing closes it. */
function Opener({ initialPath }: { initialPath?: MoveMachinePath }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        open guide
      </button>
      <MoveMachineDialog open={open} onOpenChange={setOpen} initialPath={initialPath} />
    </>
  );
}

const button = (name: string | RegExp) => screen.getByRole("button", { name });
const heading = () => screen.getByRole("dialog").querySelector("h2")?.textContent;
const dots = () => [...screen.getByTestId("step-dots").children].map((dot) => dot.getAttribute("data-current"));
const keyInput = () => screen.getByRole("textbox", { name: "Restore encryption key" });
const toasts = () => fakeToast.calls.map(({ kind, text }) => `${kind}: ${text}`);

async function openGuide(initialPath?: MoveMachinePath) {
  render(<Opener initialPath={initialPath} />);
  await userEvent.click(button("open guide"));
}

describe("MoveMachineDialog", () => {
  it.each([
    [undefined, "Move to a new machine"],
    ["old" as const, "Leaving this machine"],
    ["new" as const, "Setting up this machine"],
  ])("opened on %s shows %s, and starts there again at every opening", async (initialPath, title) => {
    backend();
    await openGuide(initialPath);
    expect(heading()).toBe(title);
    if (initialPath === undefined) await userEvent.click(button(/This is my new machine/));
    else await userEvent.click(button("Back"));
    expect(heading()).not.toBe(title);
    await userEvent.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    await userEvent.click(button("open guide"));
    expect(heading()).toBe(title);
  });

  it("old path: Next waits for a saved key file; a cancelled dialog leaves it waiting, silently", async () => {
    host = installFakeHost({ pick_export_path: null, write_export_file: "/k.txt" });
    const api = backend();
    await openGuide("old");
    expect(dots()).toEqual(["true", "false"]);
    expect(button("Next")).toBeDisabled();
    await userEvent.click(button("Back up encryption key"));
    await waitFor(() => expect(host!.commands()).toEqual(["pick_export_path"]));
    await waitFor(() => expect(button("Back up encryption key")).toBeEnabled());
    expect(button("Next")).toBeDisabled();
    expect(api.calls()).toEqual([]);
    expect(toasts()).toEqual([]);

    host.answer("pick_export_path", "/home/u/tavrin-encryption-key.txt");
    await userEvent.click(button("Back up encryption key"));
    expect(await screen.findByRole("button", { name: "Key file saved" })).toBeEnabled();
    expect(toasts()).toEqual(["success: Encryption key saved"]);
    await userEvent.click(button("Next"));
    expect(screen.getByRole("dialog")).toHaveAccessibleDescription("Step 2: Finish up on the new machine.");
    expect(dots()).toEqual(["false", "true"]);
    expect(screen.getByText(/copy tavrin\.db from this data folder \(~\/\.tavrin\)/)).toBeInTheDocument();

    // One step back keeps the save; back to the choice forgets it.
    await userEvent.click(button("Back"));
    expect(button("Next")).toBeEnabled();
    await userEvent.click(button("Back"));
    await userEvent.click(button(/This is my old machine/));
    expect(button("Next")).toBeDisabled();
  });

  it("old path, outside the host: the data folder button shows where the folder is", async () => {
    backend();
    await openGuide("old");
    await userEvent.click(button("Back up encryption key"));
    await userEvent.click(await screen.findByRole("button", { name: "Next" }));
    await userEvent.click(button("Open data folder"));
    await waitFor(() => expect(toasts()).toContain("info: Data folder: ~/.tavrin"));
  });

  it("new path: a restore unlocks Next, disables the input and tells the page only when the guide closes", async () => {
    const api = backend();
    await openGuide("new");
    expect(button("Next")).toBeDisabled();
    expect(button("Restore")).toBeDisabled();
    await userEvent.type(keyInput(), ` ${KEY} `);
    await userEvent.click(button("Restore"));
    expect(await screen.findByRole("button", { name: "Restored" })).toBeDisabled();
    expect(keyInput()).toBeDisabled();
    expect(keyInput()).toHaveValue(` ${KEY} `);
    expect(toasts()).toEqual(["success: Encryption key restored"]);
    expect(jsonBody(api.requests.find((r) => r.method === "POST"))).toEqual({ key_base64: KEY });
    await waitFor(() => expect(api.calls()).toContain("PUT /settings"));
    expect(api.calls()).not.toContain("GET /projects");

    await userEvent.click(button("Next"));
    expect(screen.getByRole("dialog")).toHaveAccessibleDescription("Step 2: All set.");
    await userEvent.click(button("Done"));
    await waitFor(() => expect(api.calls()).toContain("GET /projects"));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it.each([
    ["KEY_MISMATCH", failure("KEY_MISMATCH", 409), /^This key does not match the data already on this machine\./],
    ["INVALID_ENCRYPTION_KEY", failure("INVALID_ENCRYPTION_KEY"), /^That does not look like a key file\./],
    ["CREDENTIAL_STORE_UNAVAILABLE", failure("CREDENTIAL_STORE_UNAVAILABLE", 503), /^The system credential store could not be accessed/],
    ["another failure", failure(null, 500), /^Could not restore key\. Check the value and try again$/],
  ])("new path, %s: the text shows inline, no toast, and goes with the next keystroke", async (_code, answer, text) => {
    backend({ "POST /security/key": answer });
    await openGuide("new");
    await userEvent.type(keyInput(), "wrong");
    await userEvent.click(button("Restore"));
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(toasts()).toEqual([]);
    expect(button("Next")).toBeDisabled();
    await userEvent.type(keyInput(), "x");
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });
});

describe("KeyRecoveryNotice", () => {
  it("opens the guide at the key restore, and after a restore the projects load again", async () => {
    const api = backend();
    render(<KeyRecoveryNotice />);
    expect(screen.getByRole("alert")).toHaveTextContent("Your documents are locked, not lost");
    await userEvent.click(button("Restore key backup"));
    expect(heading()).toBe("Setting up this machine");
    await userEvent.type(keyInput(), KEY);
    await userEvent.click(button("Restore"));
    await screen.findByRole("button", { name: "Restored" });
    await userEvent.keyboard("{Escape}");
    await waitFor(() => expect(api.calls()).toContain("GET /projects"));
  });
});
