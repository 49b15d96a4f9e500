import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useSettingsStore } from "../stores/settingsStore";
import { stubBackend } from "../test/fakeBackend";
import { jsonBody, jsonResponse } from "../test/fakeFetch";
import { fakeToast } from "../test/fakeToast";
import { CrashReportsSection } from "./CrashReportsSection";

vi.mock("sonner", async () => ({ toast: (await import("../test/fakeToast")).fakeToast.toast }));

const initialSettings = useSettingsStore.getState();

afterEach(() => {
  cleanup();
  fakeToast.reset();
  useSettingsStore.setState(initialSettings, true);
  vi.unstubAllGlobals();
});

function settingsWith(available: boolean, enabled: boolean) {
  useSettingsStore.setState({ crashReportingAvailable: available, crashReportingEnabled: enabled });
}

/** The settings record the backend answers after a change of the switch. */
const storedRecord = (enabled: boolean) => ({ crash_reporting_available: true, crash_reporting_enabled: String(enabled) });

const SAMPLES = {
  samples: {
    frontend: { schema: "tavrin-crash-report/2", source: "frontend" },
    host: { schema: "tavrin-crash-report/2", source: "host" },
    backend: { schema: "tavrin-crash-report/2", source: "backend", nested: { line: 3 } },
  },
};

const toggle = () => screen.getByRole("switch", { name: "Send crash reports" });
const queuedLine = () => screen.queryByTestId("crash-reports-queued");

describe("CrashReportsSection", () => {
  it("renders nothing and asks nothing when reporting is not available", async () => {
    const backend = stubBackend({});
    settingsWith(false, true);
    const { container } = render(<CrashReportsSection />);
    await act(async () => {});
    expect(container).toBeEmptyDOMElement();
    expect(backend.calls()).toEqual([]);
  });

  it.each([
    [0, null],
    [1, "1 report waiting. Sent on next launch."],
    [3, "3 reports waiting. Sent on next launch."],
  ])("on with %i waiting reports: %s", async (count, line) => {
    stubBackend({ "GET /crash-reports/status": () => jsonResponse({ queued_count: count }) });
    settingsWith(true, true);
    render(<CrashReportsSection />);
    if (line) expect(await screen.findByText(line)).toBeInTheDocument();
    else await waitFor(() => expect(queuedLine()).toBeNull());
    expect(toggle()).toBeChecked();
  });

  it("off: no status request; switching on stores it and then shows the waiting count", async () => {
    const backend = stubBackend({
      "GET /crash-reports/status": () => jsonResponse({ queued_count: 2 }),
      "PUT /settings": () => jsonResponse(storedRecord(true)),
    });
    settingsWith(true, false);
    render(<CrashReportsSection />);
    await act(async () => {});
    expect(backend.calls()).toEqual([]);
    expect(toggle()).not.toBeChecked();
    await userEvent.click(toggle());
    expect(await screen.findByText("2 reports waiting. Sent on next launch.")).toBeInTheDocument();
    expect(jsonBody(backend.requests[0])).toEqual({ crash_reporting_enabled: "true" });
    expect(toggle()).toBeChecked();
    expect(fakeToast.calls.map((c) => `${c.kind}: ${c.text}`)).toEqual(["success: Settings saved"]);
  });

  it("switching off while reports wait drops the count line at once", async () => {
    stubBackend({
      "GET /crash-reports/status": () => jsonResponse({ queued_count: 2 }),
      "PUT /settings": () => jsonResponse(storedRecord(false)),
    });
    settingsWith(true, true);
    render(<CrashReportsSection />);
    await screen.findByText("2 reports waiting. Sent on next launch.");
    await userEvent.click(toggle());
    await waitFor(() => expect(queuedLine()).toBeNull());
    expect(toggle()).not.toBeChecked();
  });

  it.each([
    ["shows the new count once it arrives", "answers", "1 report waiting. Sent on next launch."],
    ["shows none when the status cannot be read", "fails", null],
  ])("off and on again: no count from before; the status asked anew %s", async (_label, second, line) => {
    let statusRequests = 0;
    let giveSecond!: () => void;
    const secondAnswer = new Promise<Response>((resolve) => {
      giveSecond = () => resolve(second === "answers" ? jsonResponse({ queued_count: 1 }) : jsonResponse({ detail: "boom" }, 500));
    });
    let stored = true;
    stubBackend({
      "GET /crash-reports/status": () => (++statusRequests === 1 ? jsonResponse({ queued_count: 3 }) : secondAnswer),
      "PUT /settings": (request) => {
        stored = (jsonBody(request) as { crash_reporting_enabled: string }).crash_reporting_enabled === "true";
        return jsonResponse(storedRecord(stored));
      },
    });
    settingsWith(true, true);
    render(<CrashReportsSection />);
    await screen.findByText("3 reports waiting. Sent on next launch.");
    await userEvent.click(toggle());
    await waitFor(() => expect(toggle()).not.toBeChecked());
    await userEvent.click(toggle());
    await waitFor(() => expect(toggle()).toBeChecked());
    await waitFor(() => expect(statusRequests).toBe(2));
    expect(queuedLine()).toBeNull();
    await act(async () => giveSecond());
    if (line) expect(await screen.findByText(line)).toBeInTheDocument();
    expect(queuedLine()?.textContent ?? null).toBe(line);
  });

  it("a failed save keeps the switch where it was", async () => {
    stubBackend({ "PUT /settings": () => jsonResponse({ detail: "boom" }, 500) });
    settingsWith(true, false);
    render(<CrashReportsSection />);
    await userEvent.click(toggle());
    await waitFor(() => expect(fakeToast.calls.map((c) => c.text)).toEqual(["Couldn't save settings. Please try again."]));
    expect(toggle()).not.toBeChecked();
  });

  it("shows the samples in the order backend, host, frontend, as indented JSON, loaded once", async () => {
    const backend = stubBackend({ "GET /crash-reports/sample": () => jsonResponse(SAMPLES) });
    settingsWith(true, false);
    render(<CrashReportsSection />);
    await userEvent.click(screen.getByRole("button", { name: "View a sample report" }));
    const dialog = await screen.findByRole("dialog", { name: "Exactly what a crash report contains" });
    await waitFor(() => expect(dialog.querySelectorAll("pre")).toHaveLength(3));
    const blocks = [...dialog.querySelectorAll("[data-testid^=crash-sample-]")];
    expect(blocks.map((block) => block.querySelector("p")!.textContent)).toEqual([
      "Backend crash",
      "App host crash",
      "Interface error",
    ]);
    expect(blocks[0]!.querySelector("pre")!.textContent).toBe(JSON.stringify(SAMPLES.samples.backend, null, 2));
    await userEvent.keyboard("{Escape}");
    await userEvent.click(screen.getByRole("button", { name: "View a sample report" }));
    await screen.findByRole("dialog");
    expect(backend.calls()).toEqual(["GET /crash-reports/sample"]);
  });

  it("a source missing from the samples shows an empty block", async () => {
    stubBackend({ "GET /crash-reports/sample": () => jsonResponse({ samples: { backend: { a: 1 }, frontend: { b: 2 } } }) });
    settingsWith(true, false);
    render(<CrashReportsSection />);
    await userEvent.click(screen.getByRole("button", { name: "View a sample report" }));
    const host = await screen.findByTestId("crash-sample-host");
    expect(host.querySelector("pre")!.textContent).toBe("");
    expect(screen.getByTestId("crash-sample-frontend").querySelector("pre")!.textContent).toContain('"b": 2');
  });

  it("a failed sample load closes the dialog and the next press asks again", async () => {
    const backend = stubBackend({ "GET /crash-reports/sample": () => jsonResponse({ detail: "boom" }, 500) });
    settingsWith(true, false);
    render(<CrashReportsSection />);
    await userEvent.click(screen.getByRole("button", { name: "View a sample report" }));
    await waitFor(() => expect(fakeToast.calls.map((c) => c.text)).toEqual(["Could not load the sample reports."]));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await userEvent.click(screen.getByRole("button", { name: "View a sample report" }));
    await waitFor(() => expect(backend.calls()).toEqual(["GET /crash-reports/sample", "GET /crash-reports/sample"]));
  });
});
