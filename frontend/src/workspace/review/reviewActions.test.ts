import { fakeToast } from "../../test/fakeToast";
import { useDetectionStore, type WorkspaceDetection } from "../../stores/detectionStore";
import { useDocumentStore } from "../../stores/documentStore";
import { stubBackend } from "../../test/fakeBackend";
import { deferred } from "../../test/fakeEventStream";
import { jsonBody, jsonResponse, type SeenRequest } from "../../test/fakeFetch";
import { restoreWorkspaceStoresAfterEach } from "../../test/workspaceStores";
import { addManualMark, reclassifyDetection, runBulkAction, setClusterStatus, setDetectionStatus } from "./reviewActions";
import { residualRiskSignature, useResidualRiskStore } from "./residualRiskStore";

vi.mock("sonner", async () => ({ toast: (await import("../../test/fakeToast")).fakeToast.toast }));

restoreWorkspaceStoresAfterEach();
beforeEach(() => fakeToast.reset());

function finding(id: string, extra: Partial<WorkspaceDetection> = {}): WorkspaceDetection {
  return {
    id,
    start: 0,
    end: 4,
    text: "Anna",
    pii_type: "PERSON",
    confidence: 0.9,
    source: "ner",
    status: "pending",
    cluster_id: "k",
    rule_id: null,
    metadata_json: null,
    ...extra,
  };
}

function open(detections: WorkspaceDetection[]) {
  useDocumentStore.setState({ id: "doc" });
  useDetectionStore.setState({ detections, stage: "complete" });
}

const statuses = () => useDetectionStore.getState().detections.map((d) => `${d.id}:${d.status}`);
const patchOf = (request: SeenRequest) => `${request.url.replace(/^.*\/detections\//, "")} ${JSON.stringify(jsonBody(request))}`;

describe("cluster actions", () => {
  it("sends only the members whose status differs, all at once", async () => {
    const members = [finding("a", { status: "confirmed" }), finding("b"), finding("c", { status: "confirmed" }), finding("d", { status: "rejected" })];
    open(members);
    const answer = (request: SeenRequest) => jsonResponse({ ...finding("x"), status: (jsonBody(request) as { status: string }).status });
    const backend = stubBackend({ "PATCH /documents/doc/detections/b": answer, "PATCH /documents/doc/detections/d": answer });
    await setClusterStatus("doc", members, "confirmed");
    expect(backend.requests.map(patchOf)).toEqual(['b {"status":"confirmed"}', 'd {"status":"confirmed"}']);
    expect(statuses()).toEqual(["a:confirmed", "b:confirmed", "c:confirmed", "d:confirmed"]);
    expect(fakeToast.calls).toEqual([{ kind: "success", text: "Detection confirmed", options: {} }]);
  });

  it("sends nothing when every member already has the status", async () => {
    const members = [finding("a", { status: "rejected" }), finding("b", { status: "rejected" })];
    open(members);
    const backend = stubBackend({});
    await setClusterStatus("doc", members, "rejected");
    expect(backend.requests).toEqual([]);
    expect(fakeToast.calls).toEqual([]);
  });

  it("shows the new statuses at once, and the backend's again when a member fails", async () => {
    const members = [finding("a"), finding("b"), finding("other", { cluster_id: null, status: "confirmed" })];
    open(members);
    const gate = deferred<void>();
    const stored = [finding("a", { status: "confirmed" }), finding("b"), finding("other", { cluster_id: null, status: "confirmed" })];
    stubBackend({
      "PATCH /documents/doc/detections/a": async () => (await gate.promise, jsonResponse({ ...finding("a"), status: "confirmed" })),
      "PATCH /documents/doc/detections/b": async () => (await gate.promise, jsonResponse({ detail: "locked" }, 500)),
      "GET /documents/doc/detections": () => jsonResponse(stored),
    });
    const done = setClusterStatus("doc", members.slice(0, 2), "confirmed");
    await vi.waitFor(() => expect(statuses()).toEqual(["a:confirmed", "b:confirmed", "other:confirmed"]));
    gate.resolve();
    await done;
    expect(statuses()).toEqual(["a:confirmed", "b:pending", "other:confirmed"]);
    expect(fakeToast.calls).toEqual([
      {
        kind: "error",
        text: "Failed to confirm detection",
        options: { description: "Not every occurrence could be updated. The stored statuses are shown again." },
      },
    ]);
  });

  it("puts failed members back when the stored list cannot be read either", async () => {
    const members = [finding("a", { status: "confirmed" }), finding("b", { status: "pending" })];
    open(members);
    stubBackend({
      "PATCH /documents/doc/detections/a": () => jsonResponse({ detail: "x" }, 500),
      "PATCH /documents/doc/detections/b": () => jsonResponse({ ...finding("b"), status: "rejected" }),
    });
    await setClusterStatus("doc", members, "rejected");
    expect(statuses()).toEqual(["a:confirmed", "b:rejected"]);
    expect(fakeToast.calls.map((c) => c.text)).toEqual(["Failed to reject detection"]);
  });
});

describe("single actions", () => {
  it("change the finding only after the backend agreed", async () => {
    open([finding("a"), finding("b", { status: "rejected" })]);
    stubBackend({
      "PATCH /documents/doc/detections/a": () => jsonResponse({ detail: "no" }, 500),
      "PATCH /documents/doc/detections/b": () => jsonResponse({ ...finding("b"), status: "confirmed" }),
    });
    await setDetectionStatus("doc", finding("a"), "confirmed");
    await setDetectionStatus("doc", finding("b", { status: "rejected" }), "confirmed");
    await setDetectionStatus("doc", finding("b", { status: "confirmed" }), "confirmed");
    expect(statuses()).toEqual(["a:pending", "b:confirmed"]);
    expect(fakeToast.calls.map((c) => [c.kind, c.text])).toEqual([
      ["error", "Failed to confirm detection"],
      ["success", "Detection confirmed"],
    ]);
  });

  it("reclassify sends a label only when one was chosen, even to the current type", async () => {
    open([finding("a")]);
    const backend = stubBackend({
      "PATCH /documents/doc/detections/a": (request) => {
        const body = jsonBody(request) as { pii_type: string; custom_label?: string };
        return jsonResponse({
          ...finding("a"),
          pii_type: body.pii_type,
          status: "confirmed",
          metadata_json: body.custom_label ? JSON.stringify({ custom_label: body.custom_label }) : null,
        });
      },
    });
    await reclassifyDetection("doc", finding("a"), "PERSON", null);
    await reclassifyDetection("doc", finding("a"), "OTHER", "CLIENT");
    expect(backend.requests.map(patchOf)).toEqual(['a {"pii_type":"PERSON"}', 'a {"pii_type":"OTHER","custom_label":"CLIENT"}']);
    expect(useDetectionStore.getState().detections[0]).toMatchObject({ pii_type: "OTHER", status: "confirmed", metadata_json: '{"custom_label":"CLIENT"}' });
  });

  it("a manual mark is added and hides the popup; a failure keeps it", async () => {
    open([]);
    const selection = { start: 3, end: 7, text: "Anna", anchorX: 0, anchorY: 0 };
    useDetectionStore.setState({ pendingSelection: selection });
    stubBackend({ "POST /documents/doc/detections": () => jsonResponse({ detail: "x" }, 500) });
    await addManualMark("doc", { start: 3, end: 7, text: "Anna", pii_type: "PERSON" });
    expect(useDetectionStore.getState().pendingSelection).toBe(selection);
    const backend = stubBackend({ "POST /documents/doc/detections": () => jsonResponse(finding("m", { start: 3, end: 7, status: "confirmed", source: "manual" })) });
    await addManualMark("doc", { start: 3, end: 7, text: "Anna", pii_type: "PERSON" });
    expect(jsonBody(backend.requests[0])).toEqual({ start: 3, end: 7, text: "Anna", pii_type: "PERSON" });
    expect(useDetectionStore.getState()).toMatchObject({ pendingSelection: null, detections: [{ id: "m" }] });
    expect(fakeToast.calls.map((c) => c.text)).toEqual(["Failed to add manual detection", "Manual detection added"]);
  });
});

describe("bulk actions", () => {
  it.each([
    ["confirmAboveThreshold", { action: "confirm_high_confidence", confidence_threshold: 0.5 }, ["low:pending", "mid:confirmed", "high:confirmed", "rej:rejected"], "2 detections confirmed"],
    ["confirmHighConfidence", { action: "confirm_high_confidence", confidence_threshold: 0.7 }, ["low:pending", "mid:pending", "high:confirmed", "rej:rejected"], "2 detections confirmed"],
    ["confirmAll", { action: "confirm_all" }, ["low:confirmed", "mid:confirmed", "high:confirmed", "rej:rejected"], "2 detections confirmed"],
    ["resetAll", { action: "reset_all" }, ["low:pending", "mid:pending", "high:pending", "rej:pending"], "2 detections reset to pending"],
  ] as const)("%s", async (action, body, expected, toastText) => {
    open([
      finding("low", { confidence: 0.3 }),
      finding("mid", { confidence: 0.5 }),
      finding("high", { confidence: 0.95, status: action === "resetAll" ? "confirmed" : "pending" }),
      finding("rej", { confidence: 0.99, status: "rejected" }),
    ]);
    const backend = stubBackend({ "POST /documents/doc/detections/bulk-update": () => jsonResponse({ updated_count: 2 }) });
    await runBulkAction("doc", action, 0.5);
    expect(jsonBody(backend.requests[0])).toEqual(body);
    expect(statuses()).toEqual(expected);
    expect(fakeToast.calls.map((c) => c.text)).toEqual([toastText]);
  });

  it("a failure changes nothing", async () => {
    open([finding("a")]);
    stubBackend({ "POST /documents/doc/detections/bulk-update": () => jsonResponse({ detail: "x" }, 500) });
    await runBulkAction("doc", "confirmAll", 0.5);
    expect(statuses()).toEqual(["a:pending"]);
    expect(fakeToast.calls.map((c) => c.text)).toEqual(["Failed to confirm all detections"]);
  });
});

describe("residual risk", () => {
  afterEach(() => useResidualRiskStore.setState({ advisory: null, documentId: null, dismissed: new Set() }));

  it("drops answers of older requests and of other documents", async () => {
    const answers = [deferred<Response>(), deferred<Response>(), deferred<Response>()];
    let call = 0;
    stubBackend({
      "GET /documents/doc/residual-risk": () => answers[call++]!.promise,
      "GET /documents/next/residual-risk": () => answers[call++]!.promise,
    });
    const older = useResidualRiskStore.getState().load("doc");
    const newer = useResidualRiskStore.getState().load("doc");
    answers[1]!.resolve(jsonResponse({ flagged: false }));
    await newer;
    answers[0]!.resolve(jsonResponse({ flagged: true }));
    await older;
    expect(useResidualRiskStore.getState().advisory).toEqual({ flagged: false });
    const other = useResidualRiskStore.getState().load("next");
    expect(useResidualRiskStore.getState()).toMatchObject({ advisory: null, documentId: "next" });
    answers[2]!.reject(new TypeError("offline"));
    await other;
    expect(useResidualRiskStore.getState().advisory).toBeNull();
  });

  it("asks again when a date changes status, not when a person does", () => {
    const date = finding("d", { pii_type: "DATE" });
    const person = finding("p");
    const before = residualRiskSignature([date, person]);
    expect(residualRiskSignature([date, { ...person, status: "rejected" }])).toBe(before);
    expect(residualRiskSignature([{ ...date, status: "rejected" }, person])).not.toBe(before);
  });
});
