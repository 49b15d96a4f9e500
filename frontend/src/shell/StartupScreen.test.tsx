import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/i18n";
import { installFakeHost, refuse, type FakeHost } from "../test/fakeHost";
import { STILL_STARTING_AFTER_MS, StartupScreen } from "./StartupScreen";

let host: FakeHost | null = null;
const reload = vi.fn();

beforeEach(() => {
  vi.useFakeTimers();
  reload.mockReset();
  Object.defineProperty(window, "location", { value: { ...window.location, reload }, configurable: true });
});

afterEach(async () => {
  cleanup();
  host?.remove();
  host = null;
  vi.useRealTimers();
  vi.restoreAllMocks();
  await i18n.changeLanguage("en");
});

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

describe("StartupScreen", () => {
  it("adds the still-starting hint after 45 s in starting", async () => {
    render(<StartupScreen state="starting" />);
    expect(screen.getByText("Tavrin")).toBeInTheDocument();
    expect(screen.getByText("Starting…")).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(STILL_STARTING_AFTER_MS - 1));
    expect(screen.queryByTestId("startup-still-starting")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(screen.getByTestId("startup-still-starting")).toHaveTextContent(
      "Still starting. The first launch can take a couple of minutes while the app prepares.",
    );
  });

  it("never shows the hint when the state leaves starting before 45 s, and drops it when it leaves later", async () => {
    host = installFakeHost({ get_backend_failure: null });
    const view = render(<StartupScreen state="starting" />);
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    view.rerender(<StartupScreen state="failed" />);
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(screen.queryByTestId("startup-still-starting")).toBeNull();

    view.unmount();
    const later = render(<StartupScreen state="starting" />);
    await act(() => vi.advanceTimersByTimeAsync(STILL_STARTING_AFTER_MS));
    expect(screen.getByTestId("startup-still-starting")).toBeInTheDocument();
    later.rerender(<StartupScreen state="died" />);
    expect(screen.queryByTestId("startup-still-starting")).toBeNull();
  });

  it.each([
    [null, "startup.failedHint"],
    ["engine_import", "startup.engineImportHint"],
    ["engine_import_timeout", "startup.engineImportTimeoutHint"],
    ["something_else", "startup.failedHint"],
  ] as const)("shows the hint for the failure reason %s", async (reason, key) => {
    host = installFakeHost({ get_backend_failure: reason });
    render(<StartupScreen state="failed" />);
    expect(screen.getByText("Tavrin couldn't start")).toBeInTheDocument();
    expect(screen.getByTestId("startup-hint")).toHaveTextContent(i18n.t("startup.failedHint"));
    await flush();
    expect(screen.getByTestId("startup-hint")).toHaveTextContent(i18n.t(key));
    expect(host.commands().filter((c) => c === "get_backend_failure")).toHaveLength(1);
  });

  it("restarts the application from Retry, reloading where the host refuses", async () => {
    host = installFakeHost({ get_backend_failure: null, restart_application: refuse("unmanaged webview origin") });
    render(<StartupScreen state="failed" />);
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await flush();
    expect(host.commands()).toContain("restart_application");
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it("shows the died screen with Restart and both support actions inside the host", async () => {
    host = installFakeHost({ restart_application: null, open_logs_directory: null, open_external_url: null });
    render(<StartupScreen state="died" />);
    expect(screen.getByText("Tavrin stopped unexpectedly")).toBeInTheDocument();
    expect(screen.getByTestId("startup-hint")).toHaveTextContent(i18n.t("startup.diedHint"));
    fireEvent.click(screen.getByRole("button", { name: "Restart" }));
    fireEvent.click(screen.getByRole("button", { name: "Open Logs Folder" }));
    fireEvent.click(screen.getByRole("button", { name: "Contact Support" }));
    await flush();
    expect(host.calls).toEqual([
      { command: "restart_application", args: {} },
      { command: "open_logs_directory", args: {} },
      { command: "open_external_url", args: { url: "mailto:support@tavrin.app" } },
    ]);
    expect(reload).not.toHaveBeenCalled();
  });

  it("has no open-logs button outside the host", () => {
    render(<StartupScreen state="died" />);
    expect(screen.queryByRole("button", { name: "Open Logs Folder" })).toBeNull();
    expect(screen.getByRole("button", { name: "Contact Support" })).toBeInTheDocument();
  });

  it("speaks German", async () => {
    await i18n.changeLanguage("de");
    render(<StartupScreen state="starting" />);
    expect(screen.getByText("Wird gestartet…")).toBeInTheDocument();
  });
});
