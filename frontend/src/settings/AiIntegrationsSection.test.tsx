import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import "../i18n/i18n";
import { installFakeHost, refuse, type FakeHost } from "../test/fakeHost";
import { fakeToast } from "../test/fakeToast";
import { AiIntegrationsSection, CLAUDE_CODE_COMMAND, COPIED_FOR_MS } from "./AiIntegrationsSection";

vi.mock("sonner", async () => ({ toast: (await import("../test/fakeToast")).fakeToast.toast }));

let host: FakeHost | null = null;

afterEach(() => {
  cleanup();
  host?.remove();
  host = null;
  fakeToast.reset();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const OFF = { enabled: false, running: false };
const ON = { enabled: true, running: true };

/** An answer the test gives when it chooses. */
function later<T>() {
  let give!: (value: T) => void;
  const promise = new Promise<T>((resolve) => (give = resolve));
  return { answer: () => promise, give };
}

const toggle = () => screen.getByRole("switch", { name: "Allow local AI integrations" });
const toasts = () => fakeToast.calls.map(({ kind, text }) => `${kind}: ${text}`);

describe("AiIntegrationsSection", () => {
  it("draws nothing outside the desktop host", () => {
    const { container } = render(<AiIntegrationsSection />);
    expect(container).toBeEmptyDOMElement();
  });

  it("is disabled until the host reports the status, then follows it", async () => {
    const status = later<typeof ON>();
    host = installFakeHost({ get_integration_status: status.answer });
    render(<AiIntegrationsSection />);
    expect(toggle()).toBeDisabled();
    expect(toggle()).not.toBeChecked();
    expect(screen.getByText("Disabled. No AI assistant can connect to Tavrin.")).toBeInTheDocument();
    await act(async () => status.give(ON));
    expect(toggle()).toBeEnabled();
    expect(toggle()).toBeChecked();
    expect(screen.getByText("The local integration service is running.")).toBeInTheDocument();
    expect(screen.getByTestId("claude-code-command")).toHaveTextContent(CLAUDE_CODE_COMMAND);
  });

  it("stays disabled, without a message, when the status cannot be read", async () => {
    host = installFakeHost({ get_integration_status: refuse("no broker") });
    render(<AiIntegrationsSection />);
    await waitFor(() => expect(host!.commands()).toEqual(["get_integration_status"]));
    expect(toggle()).toBeDisabled();
    expect(fakeToast.calls).toEqual([]);
  });

  it.each([
    ["on but not running", { enabled: true, running: false }, false],
    ["on and running", ON, true],
  ])("%s: the install button and the command show; the running line only when running", async (_label, status, running) => {
    host = installFakeHost({ get_integration_status: status });
    render(<AiIntegrationsSection />);
    expect(await screen.findByRole("button", { name: "Install for Claude Desktop" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Copy command" })).toBeInTheDocument();
    expect(screen.queryByText("The local integration service is running.") !== null).toBe(running);
    expect(screen.getByText(/This connection works only on this machine/)).toBeInTheDocument();
  });

  it("switching sends the position, holds the switch while it runs and shows the answer", async () => {
    const switched = later<typeof ON>();
    host = installFakeHost({ get_integration_status: OFF, set_integration_enabled: switched.answer });
    render(<AiIntegrationsSection />);
    await waitFor(() => expect(toggle()).toBeEnabled());
    await userEvent.click(toggle());
    expect(toggle()).toBeDisabled();
    await act(async () => switched.give(ON));
    expect(toggle()).toBeEnabled();
    expect(toggle()).toBeChecked();
    expect(host.calls.filter((c) => c.command === "set_integration_enabled").map((c) => c.args)).toEqual([{ enabled: true }]);

    host.answer("set_integration_enabled", OFF);
    await userEvent.click(toggle());
    await waitFor(() => expect(toggle()).not.toBeChecked());
    expect(screen.queryByRole("button", { name: "Install for Claude Desktop" })).not.toBeInTheDocument();
    expect(screen.queryByText("The local integration service is running.")).not.toBeInTheDocument();
    expect(screen.getByText("Disabled. No AI assistant can connect to Tavrin.")).toBeInTheDocument();
    expect(fakeToast.calls).toEqual([]);
  });

  // The host as it behaves: a failed switch may have done some of its steps,
  // and the status it reports afterwards says which.
  // The host as it behaves: a failed switch may have done some of its steps,
  // and the status it reports afterwards says which.
  it.each([
    ["switch-on refused before any step", OFF, OFF],
    ["switch-on refused at saving: the new token is in force, the choice unchanged", OFF, { enabled: false, running: true }],
    ["switch-off refused at saving: the token is gone all the same", ON, OFF],
    ["switch-on while on refused at the hand-over: no token left", ON, { enabled: true, running: false }],
  ])("%s: says so and shows the status the host reports", async (_label, before, after) => {
    let state = before;
    host = installFakeHost({
      get_integration_status: () => state,
      set_integration_enabled: () => {
        state = after;
        throw "OS credential store error: the keyring is locked";
      },
    });
    render(<AiIntegrationsSection />);
    await waitFor(() => expect(toggle()).toBeEnabled());
    await userEvent.click(toggle());
    await waitFor(() => expect(host!.commands().filter((c) => c === "get_integration_status")).toHaveLength(2));
    await waitFor(() => expect(toggle()).toBeEnabled());
    expect(toasts()).toEqual(["error: The setting could not be changed. Please try again."]);
    expect(toggle().getAttribute("aria-checked")).toBe(String(after.enabled));
    const hint = after.enabled ? /^Enabled\. AI assistants/ : "Disabled. No AI assistant can connect to Tavrin.";
    expect(screen.getByText(hint)).toBeInTheDocument();
    expect(screen.queryByText("The local integration service is running.") !== null).toBe(after.enabled && after.running);
  });

  it("a failed switch whose status cannot be read again keeps the last status", async () => {
    let readable = true;
    host = installFakeHost({
      get_integration_status: () => {
        if (!readable) throw "integration state unavailable";
        return ON;
      },
      set_integration_enabled: () => {
        readable = false;
        throw "OS credential store error: the keyring is locked";
      },
    });
    render(<AiIntegrationsSection />);
    await waitFor(() => expect(toggle()).toBeEnabled());
    await userEvent.click(toggle());
    await waitFor(() => expect(toasts()).toEqual(["error: The setting could not be changed. Please try again."]));
    await waitFor(() => expect(toggle()).toBeEnabled());
    expect(toggle()).toBeChecked();
    expect(host.commands().filter((c) => c === "get_integration_status")).toHaveLength(2);
  });

  it("the switch stays locked until the status after a failed switch has arrived", async () => {
    const reread = later<typeof OFF>();
    let reads = 0;
    host = installFakeHost({
      get_integration_status: () => (++reads === 1 ? ON : reread.answer()),
      set_integration_enabled: refuse("OS credential store error: the keyring is locked"),
    });
    render(<AiIntegrationsSection />);
    await waitFor(() => expect(toggle()).toBeEnabled());
    await userEvent.click(toggle());
    await waitFor(() => expect(reads).toBe(2));
    expect(toggle()).toBeDisabled();
    await act(async () => reread.give(OFF));
    expect(toggle()).toBeEnabled();
    expect(toggle()).not.toBeChecked();
  });

  it.each([
    ["the bundle is missing", "the Claude Desktop extension bundle is missing"],
    ["the opener fails", "failed to open the extension bundle"],
  ])("any install failure (%s) says the extension is not included", async (_label, text) => {
    host = installFakeHost({ get_integration_status: ON, install_claude_extension: refuse(text) });
    render(<AiIntegrationsSection />);
    await userEvent.click(await screen.findByRole("button", { name: "Install for Claude Desktop" }));
    await waitFor(() => expect(toasts()).toEqual(["error: The Claude Desktop extension is not included in this build."]));
  });

  it("a successful install shows nothing", async () => {
    host = installFakeHost({ get_integration_status: ON, install_claude_extension: null });
    render(<AiIntegrationsSection />);
    await userEvent.click(await screen.findByRole("button", { name: "Install for Claude Desktop" }));
    await waitFor(() => expect(host!.commands()).toContain("install_claude_extension"));
    expect(fakeToast.calls).toEqual([]);
  });

  it("copy writes exactly the command line and says Copied for 2000 ms", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    host = installFakeHost({ get_integration_status: ON, write_clipboard_text: null });
    render(<AiIntegrationsSection />);
    await user.click(await screen.findByRole("button", { name: "Copy command" }));
    expect(await screen.findByRole("button", { name: "Copied" })).toBeInTheDocument();
    expect(host.calls.filter((c) => c.command === "write_clipboard_text").map((c) => c.args)).toEqual([
      { text: "claude mcp add tavrin -- npx -y @tavrin/mcp" },
    ]);
    act(() => vi.advanceTimersByTime(COPIED_FOR_MS - 100));
    expect(screen.getByRole("button", { name: "Copied" })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(100));
    expect(screen.getByRole("button", { name: "Copy command" })).toBeInTheDocument();
  });

  it("a failed copy shows nothing and keeps the button", async () => {
    host = installFakeHost({ get_integration_status: ON, write_clipboard_text: refuse("no clipboard") });
    const browserCopy = vi.fn(() => Promise.reject(new Error("denied")));
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText: browserCopy } });
    render(<AiIntegrationsSection />);
    await userEvent.click(await screen.findByRole("button", { name: "Copy command" }));
    await waitFor(() => expect(browserCopy).toHaveBeenCalled());
    expect(screen.getByRole("button", { name: "Copy command" })).toBeInTheDocument();
    expect(fakeToast.calls).toEqual([]);
  });
});
