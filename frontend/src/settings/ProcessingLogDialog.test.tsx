import * as Tooltip from "@radix-ui/react-tooltip";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ProcessingLogEntry } from "../api";
import { useProjectStore } from "../stores/projectStore";
import { apiCalls, apiPath } from "../test/fakeBackend";
import { fakeFetch, jsonResponse, type SeenRequest } from "../test/fakeFetch";
import { fakeToast } from "../test/fakeToast";
import { provideRadixPageApis } from "../test/radixInJsdom";
import { restoreWorkspaceStoresAfterEach } from "../test/workspaceStores";
import { ProcessingLogDialog } from "./ProcessingLogDialog";

vi.mock("sonner", async () => ({ toast: (await import("../test/fakeToast")).fakeToast.toast }));

beforeAll(provideRadixPageApis);
restoreWorkspaceStoresAfterEach();

afterEach(() => {
  cleanup();
  fakeToast.reset();
});

/** `count` entries, newest (highest seq) first, as the backend lists them. */
function logOf(count: number, operation = "document_created"): ProcessingLogEntry[] {
  return Array.from({ length: count }, (_, i) => ({
    seq: count - i,
    operation,
    created_at: new Date(Date.now() - i * 1000).toISOString(),
  }));
}

/** Answers list requests from `log` by their limit and offset. */
function pagesOf(log: () => ProcessingLogEntry[]) {
  return (request: SeenRequest) => {
    const query = new URL(request.url, "http://x").searchParams;
    const offset = Number(query.get("offset"));
    const entries = log();
    return jsonResponse({ entries: entries.slice(offset, offset + Number(query.get("limit"))), total: entries.length });
  };
}

/** The stand-in for the backend: the list answered by `list`, the verification by `verify`. */
function backendWith(list: (request: SeenRequest) => Response | Promise<Response>, verify: unknown = { status: "ok" }) {
  const fake = fakeFetch((request) => {
    const path = apiPath(request);
    if (path === "/processing-log/verify") return jsonResponse(verify);
    if (path.startsWith("/processing-log?")) return list(request);
    return jsonResponse({ detail: "no route" }, 404);
  });
  vi.stubGlobal("fetch", fake.fetch);
  return { listQueries: () => apiCalls(fake.requests).filter((call) => call.startsWith("GET /processing-log?")) };
}

function renderSection() {
  render(
    <Tooltip.Provider>
      <ProcessingLogDialog />
    </Tooltip.Provider>,
  );
}

async function openViewer() {
  await userEvent.click(screen.getByRole("button", { name: "View log" }));
  return screen.findByRole("dialog");
}

const rows = () => screen.queryAllByTestId("processing-log-row");
const loadMore = () => screen.queryByRole("button", { name: /^Load more/ });

describe("ProcessingLogDialog", () => {
  it("an empty log: the empty line, 0 entries, no Load more", async () => {
    backendWith(pagesOf(() => []));
    renderSection();
    await openViewer();
    expect(await screen.findByText("No operations recorded yet.")).toBeInTheDocument();
    expect(screen.getByText("0 entries")).toBeInTheDocument();
    expect(loadMore()).toBeNull();
  });

  it("pages 120 entries in three pages of at most 50", async () => {
    const backend = backendWith(pagesOf(() => logOf(120)));
    renderSection();
    await openViewer();
    await waitFor(() => expect(rows()).toHaveLength(50));
    expect(screen.getByText("120 entries")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Load more (70 remaining)" }));
    await waitFor(() => expect(rows()).toHaveLength(100));
    await userEvent.click(screen.getByRole("button", { name: "Load more (20 remaining)" }));
    await waitFor(() => expect(rows()).toHaveLength(120));
    expect(loadMore()).toBeNull();
    expect(backend.listQueries()).toEqual([
      "GET /processing-log?limit=50&offset=0",
      "GET /processing-log?limit=50&offset=50",
      "GET /processing-log?limit=50&offset=100",
    ]);
    expect(rows().map((row) => Number(row.dataset.seq))).toEqual(logOf(120).map((e) => e.seq));
  });

  it("an entry written between two pages shifts the next page: the repeated row is dropped, the new one shown on top", async () => {
    let log = logOf(60);
    backendWith(pagesOf(() => log));
    renderSection();
    await openViewer();
    await waitFor(() => expect(rows()).toHaveLength(50));
    log = [{ seq: 61, operation: "log_exported", created_at: new Date().toISOString() }, ...log];
    await userEvent.click(screen.getByRole("button", { name: "Load more (10 remaining)" }));
    await waitFor(() => expect(rows()).toHaveLength(61));
    expect(rows().map((row) => Number(row.dataset.seq))).toEqual(log.map((entry) => entry.seq));
    expect(loadMore()).toBeNull();
    expect(screen.getByText("61 entries")).toBeInTheDocument();
  });

  it("a filter chosen while Load more runs replaces the list; the late page never lands", async () => {
    const pending: Array<() => void> = [];
    backendWith((request) => {
      const query = new URL(request.url, "http://x").searchParams;
      if (query.get("operation") === "mapping_destroyed") {
        return jsonResponse({ entries: logOf(2, "mapping_destroyed"), total: 2 });
      }
      const answer = pagesOf(() => logOf(100))(request);
      if (query.get("offset") === "0") return answer;
      return new Promise<Response>((resolve) => pending.push(() => resolve(answer)));
    });
    renderSection();
    await openViewer();
    await waitFor(() => expect(rows()).toHaveLength(50));
    await userEvent.click(screen.getByRole("button", { name: "Load more (50 remaining)" }));
    await userEvent.click(screen.getByRole("combobox", { name: "All operations" }));
    await userEvent.click(screen.getByRole("option", { name: "Mapping destroyed" }));
    await waitFor(() => expect(rows()).toHaveLength(2));
    await act(async () => pending.forEach((give) => give()));
    expect(rows()).toHaveLength(2);
    expect(screen.getByText("2 entries")).toBeInTheDocument();
    expect(fakeToast.calls).toEqual([]);
  });

  it.each([
    ["2024-02-28", "2024-02-29"],
    ["2023-02-28", "2023-03-01"],
    ["2024-12-31", "2025-01-01"],
  ])("a to date of %s asks for entries before the start of %s", async (day, next) => {
    const backend = backendWith(pagesOf(() => []));
    renderSection();
    const dialog = await openViewer();
    fireEvent.change(within(dialog).getByLabelText("To"), { target: { value: day } });
    await waitFor(() =>
      expect(backend.listQueries().at(-1)).toBe(`GET /processing-log?date_to=${next}T00%3A00%3A00&limit=50&offset=0`),
    );
    fireEvent.change(within(dialog).getByLabelText("To"), { target: { value: "" } });
    await waitFor(() => expect(backend.listQueries().at(-1)).toBe("GET /processing-log?limit=50&offset=0"));
  });

  it("filters by project, operation and from date, in this order", async () => {
    useProjectStore.setState({
      projects: [{ id: "p1", name: "Client", has_mapping: false, document_count: 0, mapping_destroyed_at: null }],
    });
    const backend = backendWith(pagesOf(() => []));
    renderSection();
    const dialog = await openViewer();
    await userEvent.click(within(dialog).getByRole("combobox", { name: "All projects" }));
    await userEvent.click(screen.getByRole("option", { name: "Client" }));
    await userEvent.click(within(dialog).getByRole("combobox", { name: "All operations" }));
    await userEvent.click(screen.getByRole("option", { name: "Document exported" }));
    fireEvent.change(within(dialog).getByLabelText("From"), { target: { value: "2025-03-01" } });
    await waitFor(() =>
      expect(backend.listQueries().at(-1)).toBe(
        "GET /processing-log?project_id=p1&operation=document_exported&date_from=2025-03-01T00%3A00%3A00&limit=50&offset=0",
      ),
    );
  });

  it.each([
    [{ status: "ok" }, "Verified", "green"],
    [{ status: "broken", first_broken_seq: 7 }, "Tampered", "red"],
    [{ status: "head_mismatch" }, "Tampered", "amber"],
    [{ status: "head_unverifiable" }, "Not fully verifiable", "grey"],
  ])("the verification %j shows %s in %s", async (verification, text, tone) => {
    backendWith(pagesOf(() => []), verification);
    renderSection();
    await openViewer();
    const badge = await screen.findByTestId("processing-log-chain");
    expect(badge).toHaveTextContent(text);
    expect(badge.dataset.tone).toBe(tone);
  });

  it("a failed page load shows Error and keeps the list", async () => {
    let fail = false;
    backendWith((request) => (fail ? jsonResponse({ detail: "boom" }, 500) : pagesOf(() => logOf(60))(request)));
    renderSection();
    await openViewer();
    await waitFor(() => expect(rows()).toHaveLength(50));
    fail = true;
    await userEvent.click(screen.getByRole("button", { name: "Load more (10 remaining)" }));
    await waitFor(() => expect(fakeToast.calls.map((c) => c.text)).toEqual(["Error"]));
    expect(rows()).toHaveLength(50);
    expect(loadMore()).toBeEnabled();
  });

  it("an unknown operation is listed by its own name with a grey dot", async () => {
    backendWith(() =>
      jsonResponse({ entries: [{ seq: 1, operation: "future_thing", created_at: new Date().toISOString() }], total: 1 }),
    );
    renderSection();
    await openViewer();
    const row = (await screen.findAllByTestId("processing-log-row"))[0]!;
    expect(row).toHaveTextContent("future_thing");
    expect(row.querySelector("[data-tone]")?.getAttribute("data-tone")).toBe("grey");
  });
});
