// @vitest-environment node
// The workspace stores against the stand-in backend, spawned on a free port:
// paste, stream a detection run, take the definitive list, anonymize, and
// reopen the document to find the same result.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { useAnonymizationStore } from "./anonymizationStore";
import { startDetection } from "./detectionRun";
import { useDetectionStore, type WorkspaceDetection } from "./detectionStore";
import { useDocumentStore } from "./documentStore";
import { useProjectStore } from "./projectStore";

const BACKEND = fileURLToPath(new URL("../../../build/backend/tavrin-backend", import.meta.url));
const HANDSHAKE = "TAVRIN_SIDECAR_BOUND ";

// Findings come after characters that count differently in UTF-8 and UTF-16
// (an emoji, "ß", "ü") and after CRLF line ends.
const TEXT =
  "Grüße 😀 aus der Straße\r\n" +
  "Bitte antworten Sie an anna.schmidt@example.de oder rufen Sie +49 30 1234567 an.\r\n" +
  "IBAN: DE89 3704 0044 0532 0130 00\r\n" +
  "Viele Grüße, Anna Schmidt 😀";

let backend: ChildProcess | undefined;
let dataDir = "";
/** "METHOD /api/path" of every request the stores sent. */
const sent: string[] = [];

/** Starts the stand-in and resolves with its origin once it reports its port. */
function startBackend(): Promise<string> {
  dataDir = mkdtempSync(join(tmpdir(), "tavrin-contract-"));
  const child = spawn(
    BACKEND,
    ["serve", "--host", "127.0.0.1", "--port", "0", "--dev-no-auth", "--test-switches", '{"conflict_once": true}'],
    { env: { ...process.env, TAVRIN_DATA_DIR: dataDir }, stdio: ["ignore", "pipe", "pipe"] },
  );
  backend = child;
  const errors: string[] = [];
  child.stderr!.on("data", (chunk: Buffer) => errors.push(chunk.toString()));
  return new Promise((resolve, reject) => {
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`the stand-in backend exited (${code}): ${errors.join("")}`)));
    createInterface({ input: child.stdout! }).on("line", (line) => {
      if (!line.startsWith(HANDSHAKE)) return;
      const { port } = JSON.parse(line.slice(HANDSHAKE.length)) as { port: number };
      resolve(`http://127.0.0.1:${port}`);
    });
  });
}

function expectOffsetsMatch(detections: readonly WorkspaceDetection[]) {
  for (const d of detections) expect(TEXT.slice(d.start, d.end), `finding ${d.id}`).toBe(d.text);
}

describe.skipIf(!existsSync(BACKEND))("the workspace stores against the stand-in backend", () => {
  beforeAll(async () => {
    const origin = await startBackend();
    // The page's client speaks to its own origin; here that origin is the stand-in's.
    const platformFetch = globalThis.fetch;
    vi.stubGlobal("fetch", (input: RequestInfo | URL, init?: RequestInit) => {
      sent.push(`${init?.method ?? "GET"} ${String(input)}`);
      return platformFetch(new URL(String(input), origin), init);
    });
  }, 30_000);

  afterAll(() => {
    vi.unstubAllGlobals();
    backend?.kill("SIGTERM");
    if (dataDir) rmSync(dataDir, { recursive: true, force: true });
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

if (!existsSync(BACKEND)) {
  console.warn(`Skipping the workspace contract test: no stand-in backend at ${BACKEND} (build it with "make host").`);
}
