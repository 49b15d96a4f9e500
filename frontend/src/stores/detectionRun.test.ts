import type { Detection } from "../api";
import en from "../i18n/en.json";
import { stubBackend, type RouteAnswer } from "../test/fakeBackend";
import { deferred, eventStreamResponse, sseEvent } from "../test/fakeEventStream";
import { jsonResponse } from "../test/fakeFetch";
import {
  abortDetection,
  cancelDetection,
  confirmLeaveRunningDetection,
  isDetectionRunning,
  RunEventGate,
  startDetection,
  useDetectionRunner,
} from "./detectionRun";
import { useDetectionStore } from "./detectionStore";
import { useDocumentStore } from "./documentStore";
import { connectWorkspaceLinks } from "./workspaceLinks";

const DOC = "doc-1";
const DETECT = `POST /documents/${DOC}/detect`;
const DETECTIONS = `GET /documents/${DOC}/detections`;
const RECORD = `GET /documents/${DOC}`;

const initialDetection = useDetectionStore.getState();
const initialDocument = useDocumentStore.getState();
const detection = () => useDetectionStore.getState();

let toasts: string[];
let confirmations: string[];
let confirmAnswer: boolean;

beforeEach(() => {
  toasts = [];
  confirmations = [];
  confirmAnswer = true;
  connectWorkspaceLinks({
    showInfoToast: (text) => toasts.push(text),
    showConfirmation: async (message) => {
      confirmations.push(message);
      return confirmAnswer;
    },
  });
  useDocumentStore.setState({ id: DOC, status: "loaded" });
});

afterEach(() => {
  abortDetection();
  useDetectionStore.setState(initialDetection, true);
  useDocumentStore.setState(initialDocument, true);
  vi.unstubAllGlobals();
});

/** An event of this run: the document, run id "r1" and the given sequence. */
const ev = (sequence: unknown, more: Record<string, unknown> = {}) => ({
  document_id: DOC,
  run_id: "r1",
  sequence,
  ...more,
});

/** The detect route answering with a stream the test writes; other routes as given. */
function backendWithStream(routes: Record<string, RouteAnswer> = {}) {
  const streams: Array<ReturnType<typeof eventStreamResponse>> = [];
  const opened = deferred<void>();
  const backend = stubBackend({
    [DETECT]: (request) => {
      const stream = eventStreamResponse(request.signal);
      streams.push(stream);
      opened.resolve();
      return stream.response;
    },
    [DETECTIONS]: () => jsonResponse([]),
    [RECORD]: () => jsonResponse({ id: DOC, status: "detected" }),
    ...routes,
  });
  return { ...backend, opened: opened.promise, stream: () => streams[streams.length - 1]! };
}

/** Runs detection over a complete stream made of these texts. */
async function runOver(texts: string[], routes: Record<string, RouteAnswer> = {}) {
  const backend = backendWithStream(routes);
  const outcome = startDetection(DOC);
  await backend.opened;
  for (const text of texts) backend.stream().write(text);
  backend.stream().close();
  return { outcome: await outcome, ...backend };
}

const backendFinding = (id: string, text: string, start: number, type: Detection["pii_type"]): Detection => ({
  id,
  start,
  end: start + text.length,
  text,
  pii_type: type,
  confidence: 0.95,
  source: "pattern",
  status: "pending",
  cluster_id: null,
  rule_id: null,
  metadata_json: null,
});

describe("a complete run", () => {
  // Offsets are JavaScript string indices: an emoji counts two, "ß" one, CRLF two.
  const TEXT = "Grüße 😀 aus der Straße\r\nAnna Schmidt, anna@example.de";
  const finding = (text: string, type: Detection["pii_type"]) => {
    const start = TEXT.indexOf(text);
    return { start, end: start + text.length, text, pii_type: type, confidence: 0.9, source: "pattern" };
  };

  it("streams stages and findings, then takes the backend's list and recorded run", async () => {
    const definitive = [
      backendFinding("b1", "Anna Schmidt", TEXT.indexOf("Anna"), "PERSON"),
      backendFinding("b2", "anna@example.de", TEXT.indexOf("anna@"), "EMAIL"),
    ];
    const backend = backendWithStream({
      [DETECTIONS]: () => jsonResponse(definitive),
      [RECORD]: () =>
        jsonResponse({
          id: DOC,
          status: "detected",
          detection_inputs: { language: "both", depth: "thorough", ruleSig: "" },
          quality: { warnings: [{ stage: "slm", code: "model_unavailable", message: "" }], rule_budget_exhausted: false, unresolved_surfaces: [] },
        }),
    });
    const outcome = startDetection(DOC);
    expect(detection()).toMatchObject({ isDetecting: true, stage: "idle" });
    await backend.opened;

    const stream =
      sseEvent("queue_wait", ev(1)) +
      sseEvent("stage_start", ev(2, { stage: "patterns", message_key: "patterns_start" })) +
      sseEvent("detections_batch", ev(3, { stage: "patterns", detections: [finding("Anna Schmidt", "PERSON"), finding("anna@example.de", "EMAIL")] })) +
      sseEvent("stage_complete", ev(4, { stage: "patterns", message_key: "patterns_complete", detections_found: 2 })) +
      sseEvent("stage_progress", ev(5, { stage: "slm", message_key: "slm_progress", done: 1, total: 4 }));
    // Chunks of five bytes split the multi-byte characters and the CRLF.
    const bytes = new TextEncoder().encode(stream);
    for (let at = 0; at < bytes.length; at += 5) backend.stream().write(bytes.slice(at, at + 5));

    await vi.waitFor(() => expect(detection().stageMessage).toBe("Reviewing candidates in context… 1 of 4"));
    expect(detection().stage).toBe("slm");
    expect(detection().detections.map((d) => d.id)).toEqual([expect.stringMatching(/^local-/), expect.stringMatching(/^local-/)]);
    for (const d of detection().detections) expect(TEXT.slice(d.start, d.end)).toBe(d.text);

    backend.stream().write(sseEvent("complete", ev(6, { total_detections: 2, duration_ms: 840 })));
    backend.stream().close();
    expect(await outcome).toBe("complete");

    expect(detection()).toMatchObject({
      isDetecting: false,
      stage: "complete",
      stageMessage: "Detection complete: 2 found.",
      detectionsCount: 2,
      durationMs: 840,
      detectedInputs: { language: "both", depth: "thorough", ruleSig: "" },
      warnings: [{ reason: "model_unavailable", message: "" }],
    });
    expect(detection().detections).toEqual(definitive);
    for (const d of detection().detections) expect(TEXT.slice(d.start, d.end)).toBe(d.text);
    expect(backend.calls()).toEqual([DETECT, DETECTIONS, RECORD]);
    expect(backend.requests[0]!.headers).toMatchObject({ Accept: "text/event-stream" });
    expect(backend.requests[0]!.body).toBeUndefined();
    expect(isDetectionRunning()).toBe(false);
  });

  it("keeps the streamed findings when the definitive list cannot be fetched", async () => {
    const { outcome, calls } = await runOver(
      [
        sseEvent("detections_batch", ev(1, { detections: [finding("Anna Schmidt", "PERSON")] })),
        sseEvent("complete", ev(2, { total_detections: 1 })),
      ],
      { [DETECTIONS]: () => jsonResponse({ detail: "gone" }, 500) },
    );
    expect(outcome).toBe("complete");
    expect(detection().detections.map((d) => d.text)).toEqual(["Anna Schmidt"]);
    expect(calls()).toEqual([DETECT, DETECTIONS, RECORD]);
  });
});

describe("accepting events", () => {
  it.each<[string, Record<string, unknown>[], boolean[]]>([
    ["gaps in the sequence", [ev(1), ev(2), ev(5)], [true, true, true]],
    ["a repeated or smaller sequence", [ev(2), ev(2), ev(1), ev(3)], [true, false, false, true]],
    ["another document", [{ ...ev(1), document_id: "doc-2" }, ev(2)], [false, true]],
    ["a second run id", [ev(1), ev(2, { run_id: "r2" }), ev(3)], [true, false, true]],
    ["run id fixed by a frame whose sequence is refused", [ev(0), ev(1, { run_id: "r2" }), ev(1)], [false, false, true]],
    ["run id not text, sequence not a number", [ev(1, { run_id: 7 }), ev("2"), ev(2, { run_id: "r2" })], [false, false, true]],
    ["non-integer and unsafe sequences", [ev(1.5), ev(2 ** 53), ev(Number.MAX_SAFE_INTEGER)], [false, false, true]],
    ["sequence below 1", [ev(-1), ev(0), ev(1)], [false, false, true]],
  ])("%s", (_name, events, accepted) => {
    const gate = new RunEventGate(DOC);
    expect(events.map((e) => gate.accept(e))).toEqual(accepted);
  });

  it("drops frames that are not JSON objects or fail the rules, without a message", async () => {
    const batch = (sequence: number, start: number, more: Record<string, unknown> = {}) =>
      sseEvent("detections_batch", ev(sequence, { detections: [{ start, end: start + 2, text: "ab", pii_type: "PERSON", confidence: 1, source: "ner" }], ...more }));
    const { outcome } = await runOver([
      "event: detections_batch\ndata: {not json\n\n",
      sseEvent("detections_batch", "[1,2]"),
      batch(1, 0),
      batch(1, 10),
      batch(2, 20, { document_id: "doc-2" }),
      batch(3, 30, { run_id: "r2" }),
      sseEvent("something_new", ev(4)),
      batch(4, 40),
      batch(5, 50),
      sseEvent("complete", ev(6, { total_detections: 2 })),
    ], { [DETECTIONS]: () => jsonResponse({ detail: "keep the streamed list" }, 500) });
    expect(outcome).toBe("complete");
    // The unknown event took sequence 4.
    expect(detection().detections.map((d) => d.start)).toEqual([0, 50]);
  });
});

describe("event texts", () => {
  async function stageAfter(events: string[]) {
    await runOver([sseEvent("stage_start", ev(1, { stage: "ner", message_key: "ner_start" })), ...events, sseEvent("complete", ev(99))]);
    return { stage: detection().stage, warnings: detection().warnings };
  }

  it.each<[string, Record<string, unknown>, string, string]>([
    ["queue_wait takes its default key", { event: "queue_wait" }, "queue", "Preparing the local detection engine…"],
    ["stage_start without a key shows its message", { event: "stage_start", stage: "slm", message: "Own text" }, "slm", "Own text"],
    ["stage_start defaults to patterns", { event: "stage_start", message_key: "patterns_start" }, "patterns", "Scanning for structured data…"],
    ["an unknown key falls back to the message", { event: "stage_start", stage: "slm", message_key: "future_key", message: "Future" }, "slm", "Future"],
    ["stage_complete counts", { event: "stage_complete", stage: "ner", message_key: "ner_complete", detections_found: 4 }, "ner", "Semantic analysis complete: 4 found."],
    ["stage_progress", { event: "stage_progress", stage: "slm", message_key: "slm_progress_starting", total: 9 }, "slm", "Reviewing 9 candidates in context…"],
    ["stage_progress counts its total", { event: "stage_progress", stage: "slm", message_key: "slm_progress_starting", total: 1 }, "slm", "Reviewing 1 candidate in context…"],
    ["stage_progress without a key changes nothing", { event: "stage_progress", stage: "slm", message: "x" }, "ner", "Analyzing the language for personal references…"],
    ["stage_progress without a stage changes nothing", { event: "stage_progress", message_key: "slm_progress" }, "ner", "Analyzing the language for personal references…"],
    ["stage_progress with an unknown key and no message changes nothing", { event: "stage_progress", stage: "slm", message_key: "nope" }, "ner", "Analyzing the language for personal references…"],
  ])("%s", async (_name, { event, ...members }, stage, message) => {
    const backend = backendWithStream();
    const outcome = startDetection(DOC);
    await backend.opened;
    backend.stream().write(sseEvent("stage_start", ev(1, { stage: "ner", message_key: "ner_start" })));
    backend.stream().write(sseEvent(event as string, ev(2, members)));
    await vi.waitFor(() => expect(detection().stage).toBe(stage));
    await vi.waitFor(() => expect(detection().stageMessage).toBe(message));
    backend.stream().close();
    await outcome;
  });

  it("adds warnings unless they carry neither message nor reason", async () => {
    const { warnings } = await stageAfter([
      sseEvent("stage_warning", ev(2)),
      sseEvent("stage_warning", ev(3, { reason: "slm_low_memory" })),
      sseEvent("stage_warning", ev(4, { message: "Some engine is missing" })),
    ]);
    expect(warnings).toEqual([
      { reason: "slm_low_memory", message: "" },
      { reason: "unavailable", message: "Some engine is missing" },
    ]);
  });
});

describe("endings", () => {
  it.each<[string, string[], string]>([
    ["an error event without message", [sseEvent("error", ev(1))], "Detection failed"],
    ["an error event", [sseEvent("error", ev(1, { message: "Engine crashed" }))], "Engine crashed"],
  ])("%s ends in error", async (_name, texts, message) => {
    const { outcome } = await runOver(texts);
    expect(outcome).toBe("error");
    expect(detection()).toMatchObject({ stage: "error", error: message, stageMessage: message, isDetecting: false });
  });

  it.each<[string, string[]]>([
    ["findings without complete", [sseEvent("detections_batch", ev(1, { detections: [] }))]],
    ["a complete event without its blank line", [sseEvent("complete", ev(1)).trimEnd()]],
    ["a complete event of another run", [sseEvent("queue_wait", ev(1)), sseEvent("complete", ev(2, { run_id: "r2" }))]],
  ])("%s ends as interrupted", async (_name, texts) => {
    const { outcome } = await runOver(texts);
    expect(outcome).toBe("error");
    expect(detection().error).toBe("Detection was interrupted before it finished. Please try again.");
  });

  it("reports an unreachable backend as a network failure", async () => {
    vi.stubGlobal("fetch", async () => {
      throw new TypeError("Failed to fetch");
    });
    expect(await startDetection(DOC)).toBe("network");
    expect(detection().error).toBe("Couldn't reach the local service. Please try again.");
  });

  it("reports a connection lost while reading as a network failure", async () => {
    const backend = backendWithStream();
    const outcome = startDetection(DOC);
    await backend.opened;
    backend.stream().write(sseEvent("queue_wait", ev(1)));
    backend.stream().fail(new TypeError("network error"));
    expect(await outcome).toBe("network");
    expect(detection().stage).toBe("error");
  });

  it.each<[string, Response, string]>([
    ["the answer's detail", jsonResponse({ detail: "Document not found" }, 404), "Document not found"],
    [
      "the catalogue's text for a known code",
      jsonResponse({ detail: "The system credential store could not be used (it did not answer in time).", error_code: "CREDENTIAL_STORE_UNAVAILABLE" }, 503),
      en.apiErrors.CREDENTIAL_STORE_UNAVAILABLE,
    ],
    ["a body without detail", jsonResponse({}, 500), "Detection failed. Please try again."],
    ["a body that is not JSON", new Response("<html>", { status: 502 }), "Detection failed. Please try again."],
  ])("shows %s of a refused request", async (_name, response, message) => {
    stubBackend({ [DETECT]: () => response });
    expect(await startDetection(DOC)).toBe("error");
    expect(detection().error).toBe(message);
  });

  it("repeats a request answered 409 once, with force", async () => {
    const backend = stubBackend({
      [DETECT]: () => jsonResponse({ detail: "busy" }, 409),
      [`${DETECT}?force=true`]: () => jsonResponse({ detail: "still busy" }, 409),
    });
    expect(await startDetection(DOC)).toBe("error");
    expect(backend.calls()).toEqual([DETECT, `${DETECT}?force=true`]);
    expect(backend.requests[1]!.headers).toMatchObject({ Accept: "text/event-stream" });
    expect(detection().error).toBe("still busy");
  });

  it("streams the forced run after a 409", async () => {
    const backend = stubBackend({
      [DETECT]: () => jsonResponse({ detail: "busy" }, 409),
      [`${DETECT}?force=true`]: () => new Response(sseEvent("complete", ev(1, { total_detections: 0 }))),
      [DETECTIONS]: () => jsonResponse([]),
      [RECORD]: () => jsonResponse({ id: DOC }),
    });
    expect(await startDetection(DOC)).toBe("complete");
    expect(backend.calls()).toEqual([DETECT, `${DETECT}?force=true`, DETECTIONS, RECORD]);
  });

  it("does not repeat a 409 for a run that was aborted meanwhile", async () => {
    const first = deferred<Response>();
    const backend = stubBackend({ [DETECT]: () => first.promise });
    const outcome = startDetection(DOC);
    await vi.waitFor(() => expect(backend.requests).toHaveLength(1));
    abortDetection();
    first.resolve(jsonResponse({ detail: "busy" }, 409));
    expect(await outcome).toBe("cancelled");
    expect(backend.requests).toHaveLength(1);
  });
});

describe("one run per page", () => {
  it("cancelling aborts the request, clears the findings and tells the user", async () => {
    const backend = backendWithStream();
    const outcome = startDetection(DOC);
    await backend.opened;
    backend.stream().write(sseEvent("detections_batch", ev(1, { detections: [{ start: 0, end: 4, text: "Anna", pii_type: "PERSON", confidence: 1, source: "ner" }] })));
    await vi.waitFor(() => expect(detection().detections).toHaveLength(1));

    cancelDetection();
    expect(await outcome).toBe("cancelled");
    expect(backend.requests[0]!.signal?.aborted).toBe(true);
    expect(detection()).toMatchObject({ detections: [], stage: "idle", isDetecting: false });
    expect(toasts).toEqual(["Detection cancelled."]);

    cancelDetection();
    expect(toasts).toHaveLength(1);
  });

  it("a new run aborts the one before, whose late events never apply", async () => {
    const backend = backendWithStream();
    const first = startDetection(DOC);
    await vi.waitFor(() => expect(backend.requests).toHaveLength(1));
    const firstStream = backend.stream();
    const second = startDetection(DOC);
    expect(await first).toBe("cancelled");
    await vi.waitFor(() => expect(backend.requests).toHaveLength(2));
    expect(isDetectionRunning(DOC)).toBe(true);

    backend.stream().write(sseEvent("queue_wait", ev(1, { run_id: "second" })));
    await vi.waitFor(() => expect(detection().stage).toBe("queue"));
    backend.stream().write(sseEvent("complete", ev(2, { run_id: "second" })));
    backend.stream().close();
    expect(await second).toBe("complete");
    expect(() => firstStream.write("data: late\n\n")).toThrow();
  });

  it("stops applying events once its document is closed, and ends cancelled", async () => {
    const backend = backendWithStream();
    const outcome = startDetection(DOC);
    await backend.opened;
    backend.stream().write(sseEvent("queue_wait", ev(1)));
    await vi.waitFor(() => expect(detection().stage).toBe("queue"));

    useDocumentStore.setState({ id: "doc-2" });
    useDetectionStore.getState().clearDetections();
    backend.stream().write(sseEvent("stage_start", ev(2, { stage: "ner", message: "ner" })));
    backend.stream().write(sseEvent("error", ev(3, { message: "late failure" })));
    backend.stream().close();
    expect(await outcome).toBe("cancelled");
    expect(detection()).toMatchObject({ stage: "idle", error: null });
  });

  it("neither stores the definitive list nor re-reads the document closed during completion", async () => {
    const list = deferred<Response>();
    const backend = backendWithStream({ [DETECTIONS]: () => list.promise });
    const outcome = startDetection(DOC);
    await backend.opened;
    backend.stream().write(sseEvent("detections_batch", ev(1, { detections: [{ start: 0, end: 4, text: "Anna", pii_type: "PERSON", confidence: 1, source: "ner" }] })));
    backend.stream().write(sseEvent("complete", ev(2, { total_detections: 1 })));
    await vi.waitFor(() => expect(backend.calls()).toContain(DETECTIONS));

    useDocumentStore.getState().clearDocument();
    list.resolve(jsonResponse([backendFinding("b1", "Anna", 0, "PERSON")]));
    backend.stream().close();
    expect(await outcome).toBe("complete");
    expect(detection().detections.map((d) => d.id)).toEqual([expect.stringMatching(/^local-/)]);
    expect(backend.calls()).not.toContain(RECORD);
  });

  it("asks before leaving a running detection, except for its own document", async () => {
    expect(await confirmLeaveRunningDetection("Leave?")).toBe(true);
    expect(confirmations).toEqual([]);

    const backend = backendWithStream();
    const outcome = startDetection(DOC);
    await backend.opened;
    expect(await confirmLeaveRunningDetection("Leave?", DOC)).toBe(true);
    expect(confirmations).toEqual([]);

    confirmAnswer = false;
    expect(await confirmLeaveRunningDetection("Leave?", "doc-2")).toBe(false);
    expect(isDetectionRunning(DOC)).toBe(true);

    confirmAnswer = true;
    expect(await confirmLeaveRunningDetection("Leave?")).toBe(true);
    expect(confirmations).toEqual(["Leave?", "Leave?"]);
    expect(isDetectionRunning()).toBe(false);
    expect(await outcome).toBe("cancelled");
  });

  it("aborts only the run of the document named", async () => {
    const backend = backendWithStream();
    const outcome = startDetection(DOC);
    await backend.opened;
    abortDetection("doc-2");
    expect(isDetectionRunning(DOC)).toBe(true);
    expect(isDetectionRunning("doc-2")).toBe(false);
    abortDetection(DOC);
    expect(isDetectionRunning()).toBe(false);
    expect(await outcome).toBe("cancelled");
  });

  it("gives views the same pair every time", () => {
    expect(useDetectionRunner()).toBe(useDetectionRunner());
    expect(useDetectionRunner().startDetection).toBe(startDetection);
  });
});
