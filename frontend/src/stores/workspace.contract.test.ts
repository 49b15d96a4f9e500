// @vitest-environment node
// The workspace stores against the stand-in backend, spawned on a free port:
// paste, stream a detection run, take the definitive list, anonymize, and
// reopen the document to find the same result.
import { setBackendIdentity } from "../api/identity";
import { STAND_IN_BINARY, standInBuilt, startStandInBackend, type StandInBackend } from "../test/standInBackend";
import { useAnonymizationStore } from "./anonymizationStore";
import { startDetection } from "./detectionRun";
import { useDetectionStore, type WorkspaceDetection } from "./detectionStore";
import { useDocumentStore } from "./documentStore";
import { useProjectStore } from "./projectStore";

// Findings come after characters that count differently in UTF-8 and UTF-16
// (an emoji, "ß", "ü") and after CRLF line ends.
const TEXT =
  "Grüße 😀 aus der Straße\r\n" +
  "Bitte antworten Sie an anna.schmidt@example.de oder rufen Sie +49 30 1234567 an.\r\n" +
  "IBAN: DE89 3704 0044 0532 0130 00\r\n" +
  "Viele Grüße, Anna Schmidt 😀";

let backend: StandInBackend | undefined;
/** "METHOD /api/path" of every request the stores sent. */
const sent: string[] = [];

function expectOffsetsMatch(detections: readonly WorkspaceDetection[]) {
  for (const d of detections) expect(TEXT.slice(d.start, d.end), `finding ${d.id}`).toBe(d.text);
}

describe.skipIf(!standInBuilt)(`the workspace stores against the stand-in backend (${STAND_IN_BINARY})`, () => {
  beforeAll(async () => {
    backend = await startStandInBackend();
    const { origin } = backend;
    // The page's client speaks to its own origin, with the identity start-up
    // hands it; here that origin is the stand-in's.
    setBackendIdentity(backend.identity);
    const platformFetch = globalThis.fetch;
    vi.stubGlobal("fetch", (input: RequestInfo | URL, init?: RequestInit) => {
      sent.push(`${init?.method ?? "GET"} ${String(input)}`);
      return platformFetch(new URL(String(input), origin), init);
    });
  });

  afterAll(async () => {
    vi.unstubAllGlobals();
    setBackendIdentity({ token: null, launchId: null });
    await backend?.stop();
  });

  it("pastes, detects, anonymizes and reopens with the same result", async () => {
    await useProjectStore.getState().loadProjects();
    const project = useProjectStore.getState().currentProject;
    expect(project?.id).toBe("default");

    await useDocumentStore.getState().pasteText(TEXT);
    const document = useDocumentStore.getState();
    expect(document).toMatchObject({ status: "loaded", text: TEXT, error: null });
    const documentId = document.id!;

    // Every list the run puts into the store, streamed ones included.
    const lists: WorkspaceDetection[][] = [];
    const unsubscribe = useDetectionStore.subscribe((state, previous) => {
      if (state.detections !== previous.detections) lists.push(state.detections);
    });
    // The stand-in refuses the first request with 409; the run repeats it with force.
    await backend!.setSwitches({ conflict_once: true });
    const outcome = await startDetection(documentId);
    unsubscribe();
    expect(outcome).toBe("complete");
    const detect = `POST /api/documents/${documentId}/detect`;
    expect(sent.filter((request) => request.startsWith(detect))).toEqual([detect, `${detect}?force=true`]);

    const detection = useDetectionStore.getState();
    expect(detection.stage).toBe("complete");
    expect(lists.some((list) => list.some((d) => d.id.startsWith("local-")))).toBe(true);
    for (const list of lists) expectOffsetsMatch(list);
    const definitive = detection.detections;
    expect(definitive.every((d) => !d.id.startsWith("local-"))).toBe(true);
    expect(definitive.map((d) => d.text)).toEqual(expect.arrayContaining(["anna.schmidt@example.de", "DE89 3704 0044 0532 0130 00"]));
    expectOffsetsMatch(definitive);
    expect(detection.detectedInputs).not.toBeNull();

    const anonymization = useAnonymizationStore.getState();
    expect(await anonymization.anonymize(documentId, detection.enabledTypes)).toBe("ok");
    const result = useAnonymizationStore.getState();
    expect(result.anonymizedText).not.toContain("anna.schmidt@example.de");
    expect(result.mapping.map((m) => m.original_text)).toContain("anna.schmidt@example.de");
    expect(result.projectId).toBe(project!.id);

    // Reopen: the stores are emptied, then filled again from the backend.
    useDocumentStore.getState().clearDocument();
    useAnonymizationStore.getState().clearAnonymization();
    await useDocumentStore.getState().loadDocument(documentId);
    expect(useDocumentStore.getState()).toMatchObject({ id: documentId, status: "loaded", text: TEXT });
    expect(useDetectionStore.getState().detections).toEqual(definitive);
    await vi.waitFor(() => expect(useAnonymizationStore.getState().isAnonymizing).toBe(false));
    expect(useAnonymizationStore.getState()).toMatchObject({
      anonymizedText: result.anonymizedText,
      mapping: result.mapping,
      projectId: result.projectId,
    });
  }, 30_000);
});

if (!standInBuilt) {
  console.warn(`Skipping the workspace contract test: no stand-in backend at ${STAND_IN_BINARY} (build it with "make host").`);
}
