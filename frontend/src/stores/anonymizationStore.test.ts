import type { AnonymizationResult } from "../api";
import { stubBackend } from "../test/fakeBackend";
import { deferred } from "../test/fakeEventStream";
import { jsonBody, jsonResponse } from "../test/fakeFetch";
import { useAnonymizationStore } from "./anonymizationStore";
import { useDetectionStore } from "./detectionStore";

const ANONYMIZE = "POST /documents/doc-1/anonymize";
const ANONYMIZED = "GET /documents/doc-1/anonymized";

const initialAnonymization = useAnonymizationStore.getState();
const initialDetection = useDetectionStore.getState();
const store = () => useAnonymizationStore.getState();

afterEach(() => {
  useAnonymizationStore.setState(initialAnonymization, true);
  useDetectionStore.setState(initialDetection, true);
  vi.unstubAllGlobals();
});

const result = (text: string): AnonymizationResult => ({
  anonymized_text: text,
  mapping: [{ placeholder: "[PERSON_1]", original_text: "Anna", pii_type: "PERSON", occurrences: 1, label: null, superseded_by: null }],
  clusters: [],
  stats: { total_replacements: 1, unique_entities: 1, pii_types_found: ["PERSON"] },
  project_id: "p1",
});

describe("anonymize", () => {
  it.each<[string, () => void, Parameters<ReturnType<typeof store>["anonymize"]>[1], unknown]>([
    ["filters as they are, no labels member when none", () => {}, ["PERSON"], { enabled_types: ["PERSON"], confidence_threshold: 0.5 }],
    ["an empty type list is sent empty", () => {}, [], { enabled_types: [], confidence_threshold: 0.5 }],
    ["no type list leaves it out", () => {}, undefined, { confidence_threshold: 0.5 }],
    [
      "disabled labels and threshold from the detection store",
      () => {
        useDetectionStore.getState().setConfidenceThreshold(0.7);
        useDetectionStore.getState().toggleLabel("CLIENT");
      },
      ["OTHER"],
      { enabled_types: ["OTHER"], confidence_threshold: 0.7, disabled_labels: ["CLIENT"] },
    ],
  ])("sends %s", async (_name, arrange, types, body) => {
    arrange();
    const backend = stubBackend({ [ANONYMIZE]: () => jsonResponse(result("[PERSON_1]")) });
    expect(await store().anonymize("doc-1", types)).toBe("ok");
    expect(jsonBody(backend.requests[0])).toEqual(body);
  });

  it("stores the result", async () => {
    stubBackend({ [ANONYMIZE]: () => jsonResponse(result("Hello [PERSON_1]")) });
    await store().anonymize("doc-1", ["PERSON"]);
    expect(store()).toMatchObject({
      anonymizedText: "Hello [PERSON_1]",
      mapping: result("").mapping,
      entityClusters: [],
      stats: result("").stats,
      projectId: "p1",
      isAnonymizing: false,
      error: null,
    });
  });

  it("keeps only the second of two quick requests", async () => {
    const answers = [deferred<Response>(), deferred<Response>()];
    let call = 0;
    const backend = stubBackend({ [ANONYMIZE]: () => answers[call++]!.promise });
    const first = store().anonymize("doc-1", ["PERSON"]);
    const second = store().anonymize("doc-1", ["PERSON"]);
    expect(backend.requests[0]!.signal?.aborted).toBe(true);
    answers[1]!.resolve(jsonResponse(result("second")));
    answers[0]!.resolve(jsonResponse(result("first")));
    expect(await first).toBe("cancelled");
    expect(await second).toBe("ok");
    expect(store().anonymizedText).toBe("second");
  });

  it("tells a credential store that did not answer apart from other failures", async () => {
    stubBackend({ [ANONYMIZE]: () => jsonResponse({ detail: "no keyring", error_code: "CREDENTIAL_STORE_UNAVAILABLE" }, 503) });
    expect(await store().anonymize("doc-1", ["PERSON"])).toBe("credential_store");
  });

  it("keeps the earlier result when a later request fails", async () => {
    const answers = [jsonResponse(result("earlier")), jsonResponse({ detail: "Mapping locked" }, 500)];
    stubBackend({ [ANONYMIZE]: () => answers.shift()! });
    await store().anonymize("doc-1", ["PERSON"]);
    expect(await store().anonymize("doc-1", ["PERSON"])).toBe("error");
    expect(store()).toMatchObject({ anonymizedText: "earlier", error: "Mapping locked", isAnonymizing: false });
  });

  it("empties the store when cleared mid-request, the request ending cancelled", async () => {
    const answer = deferred<Response>();
    stubBackend({ [ANONYMIZE]: () => answer.promise });
    const pending = store().anonymize("doc-1", ["PERSON"]);
    expect(store().isAnonymizing).toBe(true);
    store().clearAnonymization();
    answer.resolve(jsonResponse(result("late")));
    expect(await pending).toBe("cancelled");
    expect(store()).toMatchObject({ anonymizedText: null, isAnonymizing: false });
  });
});

describe("loadAnonymized", () => {
  it.each<[string, Response, string]>([
    ["stale", jsonResponse({ detail: "changed", error_code: "ANONYMIZATION_STALE" }, 409), "stale"],
    ["another code", jsonResponse({ detail: "no mapping", error_code: "MAPPING_UNAVAILABLE" }, 404), "unavailable"],
    ["no code", jsonResponse({}, 500), "unavailable"],
  ])("a %s failure leaves the store empty", async (_name, response, outcome) => {
    stubBackend({ [ANONYMIZED]: () => response });
    expect(await store().loadAnonymized("doc-1")).toBe(outcome);
    expect(store()).toMatchObject({ anonymizedText: null, isAnonymizing: false, error: null });
  });

  it("is cancelled by an anonymize that starts meanwhile", async () => {
    const reload = deferred<Response>();
    stubBackend({ [ANONYMIZED]: () => reload.promise, [ANONYMIZE]: () => jsonResponse(result("fresh")) });
    const pending = store().loadAnonymized("doc-1");
    await store().anonymize("doc-1", ["PERSON"]);
    reload.resolve(jsonResponse(result("old")));
    expect(await pending).toBe("cancelled");
    expect(store().anonymizedText).toBe("fresh");
  });
});
