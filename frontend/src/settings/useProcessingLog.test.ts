import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import type { ProcessingLogEntry } from "../api";
import { apiCalls, apiPath } from "../test/fakeBackend";
import { fakeFetch, jsonResponse } from "../test/fakeFetch";
import { fakeToast } from "../test/fakeToast";
import { useProcessingLog } from "./useProcessingLog";

vi.mock("sonner", async () => ({ toast: (await import("../test/fakeToast")).fakeToast.toast }));

afterEach(() => {
  cleanup();
  fakeToast.reset();
  vi.unstubAllGlobals();
});

/** `count` entries, newest (highest seq) first, as the backend lists them. */
function logOf(count: number): ProcessingLogEntry[] {
  return Array.from({ length: count }, (_, i) => ({ seq: count - i, operation: "document_created", created_at: "2025-03-01T10:00:00Z" }));
}

/** The backend's list route over `log()`, which refuses a limit above 500 as the backend does. */
function backendOver(log: () => ProcessingLogEntry[]) {
  const fake = fakeFetch((request) => {
    if (apiPath(request) === "/processing-log/verify") return jsonResponse({ status: "ok" });
    const query = new URL(request.url, "http://x").searchParams;
    const limit = Number(query.get("limit"));
    const offset = Number(query.get("offset"));
    if (limit > 500) return jsonResponse({ detail: "limit must be at most 500" }, 422);
    return jsonResponse({ entries: log().slice(offset, offset + limit), total: log().length });
  });
  vi.stubGlobal("fetch", fake.fetch);
  return { listQueries: () => apiCalls(fake.requests).filter((call) => call.startsWith("GET /processing-log?")) };
}

describe("useProcessingLog", () => {
  it("more than 500 entries written since the list loaded are caught up in requests the backend accepts", async () => {
    let log = logOf(60);
    const backend = backendOver(() => log);
    const { result } = renderHook(() => useProcessingLog());
    act(() => result.current.setOpen(true));
    await waitFor(() => expect(result.current.entries).toHaveLength(50));

    log = logOf(570);
    act(() => result.current.loadMore());
    // The page below the held rows comes back shifted by the 510 new entries;
    // those are fetched from the top, and the ten oldest wait for the next press.
    await waitFor(() => expect(result.current.entries).toHaveLength(560));
    expect(result.current.loading).toBe(false);
    act(() => result.current.loadMore());
    await waitFor(() => expect(result.current.entries).toHaveLength(570));

    expect(result.current.entries.map((entry) => entry.seq)).toEqual(log.map((entry) => entry.seq));
    expect(result.current.total).toBe(570);
    expect(fakeToast.calls).toEqual([]);
    expect(backend.listQueries()).toEqual([
      "GET /processing-log?limit=50&offset=0",
      "GET /processing-log?limit=50&offset=50",
      "GET /processing-log?limit=500&offset=0",
      "GET /processing-log?limit=10&offset=500",
      "GET /processing-log?limit=50&offset=560",
    ]);
  });
});
