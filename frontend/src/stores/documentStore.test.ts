import { ApiError, type DocumentRecord, type Project } from "../api";
import { apiPath, stubBackend } from "../test/fakeBackend";
import { deferred } from "../test/fakeEventStream";
import { jsonBody, jsonResponse, type SeenRequest } from "../test/fakeFetch";
import { restoreWorkspaceStoresAfterEach } from "../test/workspaceStores";
import { useAnonymizationStore } from "./anonymizationStore";
import { useDetectionStore } from "./detectionStore";
import { documentErrorMessage, useDocumentStore } from "./documentStore";
import { useProjectStore } from "./projectStore";
import { connectWorkspaceLinks } from "./workspaceLinks";

restoreWorkspaceStoresAfterEach();
const doc = () => useDocumentStore.getState();

let toasts: string[];
let roundTripResets: number;

beforeEach(() => {
  toasts = [];
  roundTripResets = 0;
  connectWorkspaceLinks({ showInfoToast: (text) => toasts.push(text), resetRoundTrip: () => roundTripResets++ });
});

const record = (id: string, more: Partial<DocumentRecord> = {}): DocumentRecord => ({
  id,
  text: `Text of ${id}`,
  filename: null,
  mime_type: "text/plain",
  char_count: 10,
  status: "uploaded",
  ...more,
});

const project = (id: string): Project => ({ id, name: id, has_mapping: false, document_count: 0, mapping_destroyed_at: null });

/** Routes every creating action needs, the project reload included. */
const creationRoutes = {
  "POST /documents/paste": () => jsonResponse(record("pasted")),
  "POST /documents/sample": () => jsonResponse(record("sample")),
  "POST /documents/upload": () => jsonResponse(record("uploaded")),
  "GET /projects": () => jsonResponse([]),
};

describe("creating a document", () => {
  it.each<[string, () => Promise<void>, string, unknown]>([
    ["paste", () => doc().pasteText("Hello Anna"), "POST /documents/paste", { text: "Hello Anna" }],
    ["paste with a name", () => doc().pasteText("Hi", "notes.txt"), "POST /documents/paste", { text: "Hi", filename: "notes.txt" }],
    ["sample", () => doc().loadSample("de"), "POST /documents/sample", { lang: "de" }],
  ])("%s without a current project leaves project_id out", async (_name, act, call, body) => {
    const backend = stubBackend(creationRoutes);
    await act();
    expect(backend.calls()[0]).toBe(call);
    expect(jsonBody(backend.requests[0])).toEqual(body);
  });

  it("sends the current project's id", async () => {
    useProjectStore.setState({ currentProject: project("p1") });
    const backend = stubBackend(creationRoutes);
    await doc().pasteText("Hello");
    await doc().loadSample("en");
    expect(jsonBody(backend.requests.find((r) => r.url.endsWith("/paste")))).toEqual({ text: "Hello", project_id: "p1" });
    expect(jsonBody(backend.requests.find((r) => r.url.endsWith("/sample")))).toEqual({ lang: "en", project_id: "p1" });
  });

  it("uploads to the default project when none is current", async () => {
    const backend = stubBackend(creationRoutes);
    await doc().uploadFile(new File(["a,b"], "list.csv", { type: "text/csv" }));
    const form = backend.requests[0]!.body as FormData;
    expect(form.get("project_id")).toBe("default");
    expect((form.get("file") as File).name).toBe("list.csv");
  });

  it("empties the workspace first, stores the record and reloads the projects", async () => {
    useDetectionStore.getState()._setError("old run");
    useAnonymizationStore.setState({ anonymizedText: "old result" });
    const backend = stubBackend({
      ...creationRoutes,
      "POST /documents/paste": () =>
        jsonResponse(record("pasted", { filename: "pasted-text.txt", page_count: 2, warnings: [{ code: "OCR_APPLIED", message: "ocr" }], extraction_method: "ocr" })),
    });
    const pending = doc().pasteText("Hello");
    expect(doc().status).toBe("loading");
    await pending;
    expect(useDetectionStore.getState().stage).toBe("idle");
    expect(useAnonymizationStore.getState().anonymizedText).toBeNull();
    expect(roundTripResets).toBe(1);
    expect(doc()).toMatchObject({
      id: "pasted",
      text: "Text of pasted",
      filename: "pasted-text.txt",
      mimeType: "text/plain",
      charCount: 10,
      pageCount: 2,
      warnings: [{ code: "OCR_APPLIED", message: "ocr" }],
      extractionMethod: "ocr",
      status: "loaded",
      error: null,
    });
    await vi.waitFor(() => expect(backend.calls()).toContain("GET /projects"));
  });

  it("fills absent record members with their empty values", async () => {
    stubBackend(creationRoutes);
    await doc().pasteText("Hello");
    expect(doc()).toMatchObject({ pageCount: null, warnings: [], extractionMethod: null });
  });

  it("drops an older action's answer and aborts its request, without an error", async () => {
    const paste = deferred<Response>();
    const backend = stubBackend({ ...creationRoutes, "POST /documents/paste": () => paste.promise });
    const first = doc().pasteText("first");
    await vi.waitFor(() => expect(backend.requests).toHaveLength(1));
    await doc().loadSample("en");
    paste.resolve(jsonResponse(record("pasted")));
    await first;
    expect(backend.requests[0]!.signal?.aborted).toBe(true);
    expect(doc()).toMatchObject({ id: "sample", status: "loaded", error: null });
  });

  it("stays empty when closed while a file uploads", async () => {
    const upload = deferred<Response>();
    stubBackend({ ...creationRoutes, "POST /documents/upload": () => upload.promise });
    const pending = doc().uploadFile(new File(["x"], "a.txt"));
    await vi.waitFor(() => expect(doc().status).toBe("loading"));
    doc().clearDocument();
    upload.resolve(jsonResponse(record("uploaded")));
    await pending;
    expect(doc()).toMatchObject({ id: null, status: "empty", error: null });
  });

  it.each<[string, Response, string]>([
    ["a code with a catalogue text", jsonResponse({ detail: "too big", error_code: "DOCUMENT_TOO_LARGE" }, 413), "This document is too large to process."],
    ["a code without one", jsonResponse({ detail: "Backend says no", error_code: "SOMETHING_NEW" }, 400), "Backend says no"],
  ])("shows %s", async (_name, response, message) => {
    stubBackend({ "POST /documents/paste": () => response });
    await doc().pasteText("Hello");
    expect(doc()).toMatchObject({ status: "error", error: message });
  });
});

describe("an opening the credential store refused", () => {
  const storeAway = () => jsonResponse({ detail: "The system credential store could not be used (it did not answer in time).", error_code: "CREDENTIAL_STORE_UNAVAILABLE" }, 503);
  const file = new File(["Dear Anna"], "letter.txt", { type: "text/plain" });
  // A form's parts as names and values (a file by its name), so that two bodies can be compared.
  const bodyOf = (request: SeenRequest) =>
    request.body instanceof FormData
      ? [...request.body.entries()].map(([name, value]) => [name, value instanceof File ? value.name : value])
      : request.body;

  it.each<[string, () => Promise<void>, string, string]>([
    ["paste", () => doc().pasteText("Dear Anna"), "POST /documents/paste", "pasted"],
    ["sample", () => doc().loadSample("de"), "POST /documents/sample", "sample"],
    ["upload", () => doc().uploadFile(file), "POST /documents/upload", "uploaded"],
    ["stored document", () => doc().loadDocument("d1"), "GET /documents/d1", "d1"],
  ])("says so in the catalogue's words and is repeated as it was asked for (%s)", async (_name, open, route, id) => {
    let storeAnswers = false;
    const backend = stubBackend({ ...creationRoutes, [route]: () => (storeAnswers ? jsonResponse(record(id)) : storeAway()) });
    await open();
    expect(doc()).toMatchObject({
      status: "error",
      error: "The system credential store could not be accessed, so the key that protects your documents could not be used. Unlock or repair your system keychain (macOS: Keychain Access, Windows: Credential Manager, Linux: your keyring service), then try again.",
      failedOnCredentialStore: true,
    });

    storeAnswers = true;
    await doc().retryFailedOpening();
    expect(doc()).toMatchObject({ id, status: "loaded", error: null, failedOnCredentialStore: false });
    const sent = backend.requests.filter((r) => `${r.method} ${apiPath(r)}` === route).map(bodyOf);
    expect(sent).toHaveLength(2);
    expect(sent[1]).toEqual(sent[0]);
  });

  it("tells other failures apart", async () => {
    stubBackend({ "POST /documents/paste": () => jsonResponse({ detail: "too big", error_code: "DOCUMENT_TOO_LARGE" }, 413) });
    await doc().pasteText("Hello");
    expect(doc()).toMatchObject({ status: "error", failedOnCredentialStore: false });
  });

  it.each<[string, () => void]>([
    ["closed", () => doc().clearDocument()],
    ["followed by another opening", () => void doc().loadDocument("d2")],
  ])("is not repeated once %s", async (_name, after) => {
    const backend = stubBackend({ "POST /documents/paste": storeAway, "GET /documents/d2": () => jsonResponse(record("d2")) });
    await doc().pasteText("Dear Anna");
    after();
    await doc().retryFailedOpening();
    expect(backend.calls().filter((call) => call === "POST /documents/paste")).toHaveLength(1);
  });
});

describe("documentErrorMessage", () => {
  it.each<[string, unknown, string]>([
    ["catalogue text for the code", new ApiError(400, "raw", "PASSWORD_PROTECTED"), "This PDF is password-protected. Please remove the password and try again."],
    ["detail when the code has no text", new ApiError(400, "raw detail", "NOPE"), "raw detail"],
    ["detail when there is no code", new ApiError(500, "server detail", null), "server detail"],
    ["a transport failure's message", new Error("[fetch /api/documents/paste] TypeError: Failed to fetch"), "[fetch /api/documents/paste] TypeError: Failed to fetch"],
    ["the fallback for an error without message", new Error(""), "The text could not be loaded. Please try again."],
    ["the fallback for a thrown value", "boom", "The text could not be loaded. Please try again."],
  ])("%s", (_name, error, text) => {
    expect(documentErrorMessage(error, "apiErrors.pasteFailed")).toBe(text);
  });
});

describe("opening an existing document", () => {
  const DETECTION = {
    id: "b1", start: 0, end: 4, text: "Text", pii_type: "PERSON", confidence: 0.9, source: "ner",
    status: "confirmed", cluster_id: null, rule_id: null, metadata_json: null,
  };

  it("restores findings, inputs and quality notices of a detected document", async () => {
    const backend = stubBackend({
      "GET /documents/d1": () =>
        jsonResponse(record("d1", {
          status: "detected",
          detection_inputs: { language: "en", depth: "fast", ruleSig: "" },
          quality: {
            warnings: [
              { stage: "slm", code: "model_unavailable", message: "one" },
              { stage: "ner", code: "model_unavailable", message: "two" },
            ],
            rule_budget_exhausted: false,
            unresolved_surfaces: [],
          },
        })),
      "GET /documents/d1/detections": () => jsonResponse([DETECTION]),
    });
    await doc().loadDocument("d1");
    expect(doc()).toMatchObject({ id: "d1", status: "loaded" });
    expect(useDetectionStore.getState()).toMatchObject({
      detections: [DETECTION],
      stage: "complete",
      stageMessage: "Detection complete: 1 found.",
      detectionsCount: 1,
      durationMs: 0,
      detectedInputs: { language: "en", depth: "fast", ruleSig: "" },
      warnings: [{ reason: "model_unavailable", message: "one" }],
    });
    expect(backend.calls()).toEqual(["GET /documents/d1", "GET /documents/d1/detections"]);
  });

  it("stays idle for a detected document without findings", async () => {
    stubBackend({
      "GET /documents/d1": () => jsonResponse(record("d1", { status: "detected" })),
      "GET /documents/d1/detections": () => jsonResponse([]),
    });
    await doc().loadDocument("d1");
    expect(useDetectionStore.getState()).toMatchObject({ stage: "idle", stageMessage: "" });
  });

  it("asks for no findings of an uploaded document", async () => {
    const backend = stubBackend({ "GET /documents/d1": () => jsonResponse(record("d1")) });
    await doc().loadDocument("d1");
    expect(backend.calls()).toEqual(["GET /documents/d1"]);
  });

  it("keeps the stored fields when only the findings request fails", async () => {
    stubBackend({
      "GET /documents/d1": () => jsonResponse(record("d1", { status: "detected" })),
      "GET /documents/d1/detections": () => jsonResponse({ detail: "x", error_code: "DOCUMENT_NOT_FOUND" }, 404),
    });
    await doc().loadDocument("d1");
    expect(doc()).toMatchObject({ id: "d1", text: "Text of d1", status: "error", error: "This document no longer exists." });
  });

  it.each<[string, Response, string[]]>([
    ["a kept result", jsonResponse({ anonymized_text: "[PERSON_1]", mapping: [], clusters: [], stats: null, project_id: "p" }), []],
    ["a stale result", jsonResponse({ detail: "changed", error_code: "ANONYMIZATION_STALE" }, 409), ["This document changed since it was anonymized. Re-run Anonymize to refresh the output."]],
    ["a result that cannot be read", jsonResponse({ detail: "locked" }, 500), ["The anonymization mapping for this document couldn't be loaded. Re-run Anonymize to continue."]],
  ])("reloads the anonymized result of an anonymized document: %s", async (_name, answer, expected) => {
    const reload = deferred<Response>();
    stubBackend({
      "GET /documents/d1": () => jsonResponse(record("d1", { status: "anonymized" })),
      "GET /documents/d1/detections": () => jsonResponse([DETECTION]),
      "GET /documents/d1/anonymized": () => reload.promise,
    });
    // Resolves once the reload has started, before it ends.
    await doc().loadDocument("d1");
    expect(useAnonymizationStore.getState().isAnonymizing).toBe(true);
    reload.resolve(answer);
    await vi.waitFor(() => expect(useAnonymizationStore.getState().isAnonymizing).toBe(false));
    expect(toasts).toEqual(expected);
    expect(doc().status).toBe("loaded");
  });

  it("shows no reload notice once another document is open", async () => {
    const reload = deferred<Response>();
    stubBackend({
      "GET /documents/d1": () => jsonResponse(record("d1", { status: "anonymized" })),
      "GET /documents/d1/detections": () => jsonResponse([]),
      "GET /documents/d1/anonymized": () => reload.promise,
      "GET /documents/d2": () => jsonResponse(record("d2")),
    });
    await doc().loadDocument("d1");
    await doc().loadDocument("d2");
    reload.resolve(jsonResponse({ detail: "changed", error_code: "ANONYMIZATION_STALE" }, 409));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(toasts).toEqual([]);
    expect(doc().id).toBe("d2");
  });

  it("shows no reload notice when the user anonymizes while the reload runs", async () => {
    const reload = deferred<Response>();
    stubBackend({
      "GET /documents/d1": () => jsonResponse(record("d1", { status: "anonymized" })),
      "GET /documents/d1/detections": () => jsonResponse([]),
      "GET /documents/d1/anonymized": () => reload.promise,
      "POST /documents/d1/anonymize": () =>
        jsonResponse({ anonymized_text: "new", mapping: [], clusters: [], stats: null, project_id: "p" }),
    });
    await doc().loadDocument("d1");
    expect(await useAnonymizationStore.getState().anonymize("d1", ["PERSON"])).toBe("ok");
    reload.resolve(jsonResponse({ detail: "late" }, 500));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(toasts).toEqual([]);
    expect(useAnonymizationStore.getState().anonymizedText).toBe("new");
  });

  it("drops a superseded load's findings", async () => {
    const findings = deferred<Response>();
    stubBackend({
      "GET /documents/d1": () => jsonResponse(record("d1", { status: "detected" })),
      "GET /documents/d1/detections": () => findings.promise,
      "GET /documents/d2": () => jsonResponse(record("d2")),
    });
    const first = doc().loadDocument("d1");
    await vi.waitFor(() => expect(doc().id).toBe("d1"));
    await doc().loadDocument("d2");
    findings.resolve(jsonResponse([DETECTION]));
    await first;
    expect(doc()).toMatchObject({ id: "d2", status: "loaded" });
    expect(useDetectionStore.getState().detections).toEqual([]);
  });
});

describe("closing", () => {
  it("restores every field and resets the copied flag, leaving the other stores alone", () => {
    useDocumentStore.setState({ id: "d1", text: "x", status: "loaded", charCount: 1 });
    useDetectionStore.getState()._setError("kept");
    doc().clearDocument();
    expect(doc()).toMatchObject({ id: null, text: null, charCount: 0, status: "empty", error: null, warnings: [] });
    expect(roundTripResets).toBe(1);
    expect(useDetectionStore.getState().error).toBe("kept");
  });
});
