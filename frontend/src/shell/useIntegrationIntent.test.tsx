import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useDocumentStore } from "../stores/documentStore";
import { useUIStore } from "../stores/uiStore";
import { fakeFetch, jsonResponse } from "../test/fakeFetch";
import { installFakeHost, refuse, type FakeHost } from "../test/fakeHost";
import { leaveTourWorld } from "../tour/demo/tourWorkspace";
import { useTourStore } from "../tour/tourStore";
import { useIntegrationIntent } from "./useIntegrationIntent";

const workspace = vi.hoisted(() => ({ loadDocument: vi.fn(), startDetection: vi.fn() }));
vi.mock("../stores/detectionRun", () => ({ startDetection: workspace.startDetection }));

const STATUSES: Record<string, string> = { up: "uploaded", det: "detected", run: "detecting", anon: "anonymized" };

let host: FakeHost | null = null;
let stub: ReturnType<typeof fakeFetch>;
const uiInitial = useUIStore.getState();
const documentInitial = useDocumentStore.getState();
const tourInitial = useTourStore.getState();
const openDocument = (id: string) => useDocumentStore.setState({ id, status: "loaded" });

beforeEach(() => {
  workspace.loadDocument.mockReset().mockImplementation(async (id: string) => openDocument(id));
  useDocumentStore.setState({ loadDocument: workspace.loadDocument });
  workspace.startDetection.mockReset().mockResolvedValue("complete");
  stub = fakeFetch((request) => {
    const id = request.url.split("/").pop()!;
    return id in STATUSES ? jsonResponse({ id, status: STATUSES[id] }) : jsonResponse({ detail: "Document not found" }, 404);
  });
  vi.stubGlobal("fetch", stub.fetch);
  useUIStore.setState({ activeTab: "settings" });
});

afterEach(() => {
  cleanup();
  leaveTourWorld();
  useTourStore.setState(tourInitial, true);
  host?.remove();
  host = null;
  useUIStore.setState(uiInitial, true);
  useDocumentStore.setState(documentInitial, true);
  vi.unstubAllGlobals();
});

const settle = () => act(async () => {
  await new Promise((resolve) => setTimeout(resolve, 0));
});

describe("useIntegrationIntent", () => {
  it("subscribes before it takes the pending request, and opens it", async () => {
    host = installFakeHost({ get_integration_intent: "up" });
    const fake = host;
    let listeningWhenRead: string[] = [];
    fake.answer("get_integration_intent", () => {
      listeningWhenRead = fake.listening();
      return "up";
    });
    renderHook(() => useIntegrationIntent(true));
    await settle();
    expect(listeningWhenRead).toEqual(["integration-open-document"]);
    expect(useUIStore.getState().activeTab).toBe("anonymize");
    expect(workspace.loadDocument).toHaveBeenCalledWith("up");
    expect(workspace.startDetection).toHaveBeenCalledWith("up");
    expect(stub.requests.map((r) => r.url)).toEqual(["/api/documents/up"]);
  });

  it.each([["det"], ["run"], ["anon"]])("opens a %s document without a new detection run", async (id) => {
    host = installFakeHost({ get_integration_intent: null });
    renderHook(() => useIntegrationIntent(true));
    await settle();
    act(() => host!.emit("integration-open-document", { document_id: id }));
    await settle();
    expect(host.commands()).toEqual(["get_integration_intent", "get_integration_intent"]);
    expect(workspace.loadDocument).toHaveBeenCalledWith(id);
    expect(workspace.startDetection).not.toHaveBeenCalled();
  });

  it("opens a document asked for during the tour once the tour has given the user's own one back", async () => {
    host = installFakeHost({ get_integration_intent: null });
    openDocument("mine");
    renderHook(() => useIntegrationIntent(true));
    await settle();
    act(() => useTourStore.getState().start());
    act(() => host!.emit("integration-open-document", { document_id: "up" }));
    await settle();
    expect(workspace.loadDocument).not.toHaveBeenCalled();
    expect(useDocumentStore.getState().id).toBeNull();

    act(() => useTourStore.getState().finish());
    await settle();
    expect(workspace.loadDocument.mock.calls).toEqual([["mine"], ["up"]]);
    expect(useUIStore.getState().activeTab).toBe("anonymize");
    expect(useDocumentStore.getState().id).toBe("up");
    expect(workspace.startDetection).toHaveBeenCalledWith("up");
  });

  it("changes nothing for a document the backend does not know", async () => {
    host = installFakeHost({ get_integration_intent: "missing" });
    renderHook(() => useIntegrationIntent(true));
    await settle();
    expect(useUIStore.getState().activeTab).toBe("settings");
    expect(workspace.loadDocument).not.toHaveBeenCalled();
  });

  it("starts no detection when another document ended up open", async () => {
    host = installFakeHost({ get_integration_intent: "up" });
    workspace.loadDocument.mockImplementation(async () => openDocument("other"));
    renderHook(() => useIntegrationIntent(true));
    await settle();
    expect(workspace.loadDocument).toHaveBeenCalledWith("up");
    expect(workspace.startDetection).not.toHaveBeenCalled();
  });

  it("still reads the pending request when the subscription is refused, and a refused read counts as none", async () => {
    host = installFakeHost({ get_integration_intent: "det" });
    host.refuseListen("integration-open-document");
    renderHook(() => useIntegrationIntent(true));
    await settle();
    expect(workspace.loadDocument).toHaveBeenCalledWith("det");

    cleanup();
    workspace.loadDocument.mockClear();
    host.answer("get_integration_intent", refuse("integration state unavailable"));
    renderHook(() => useIntegrationIntent(true));
    await settle();
    expect(workspace.loadDocument).not.toHaveBeenCalled();
  });

  it("does nothing while not ready or outside the host", async () => {
    host = installFakeHost({ get_integration_intent: "up" });
    const { rerender } = renderHook(({ enabled }) => useIntegrationIntent(enabled), { initialProps: { enabled: false } });
    await settle();
    expect(host.calls).toEqual([]);
    expect(host.listening()).toEqual([]);
    host.remove();
    rerender({ enabled: true });
    await settle();
    expect(host.calls).toEqual([]);
  });

  it("stops handling requests once deactivated, also one under way", async () => {
    host = installFakeHost({ get_integration_intent: null });
    let answer: (r: Response) => void = () => {};
    vi.stubGlobal("fetch", () => new Promise<Response>((resolve) => (answer = resolve)));
    const { rerender } = renderHook(({ enabled }) => useIntegrationIntent(enabled), { initialProps: { enabled: true } });
    await settle();
    act(() => host!.emit("integration-open-document", { document_id: "up" }));
    rerender({ enabled: false });
    expect(host.listening()).toEqual([]);
    answer(jsonResponse({ id: "up", status: "uploaded" }));
    await settle();
    expect(useUIStore.getState().activeTab).toBe("settings");
    expect(workspace.loadDocument).not.toHaveBeenCalled();
  });

  it("unsubscribes a subscription that completes after deactivation", async () => {
    host = installFakeHost({ get_integration_intent: "up" });
    const { unmount } = renderHook(() => useIntegrationIntent(true));
    unmount();
    await settle();
    expect(host.listening()).toEqual([]);
    expect(host.commands()).toEqual([]);
  });
});
