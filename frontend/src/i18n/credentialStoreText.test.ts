import { ApiError } from "../api";
import { startDetection } from "../stores/detectionRun";
import { useDetectionStore, type WorkspaceDetection } from "../stores/detectionStore";
import { useDocumentStore } from "../stores/documentStore";
import { stubBackend } from "../test/fakeBackend";
import { jsonResponse } from "../test/fakeFetch";
import { fakeToast } from "../test/fakeToast";
import { restoreWorkspaceStoresAfterEach } from "../test/workspaceStores";
import { addManualMark, runBulkAction, setClusterStatus, setDetectionStatus } from "../workspace/review/reviewActions";
import { credentialStoreTextOr } from "./credentialStoreText";
import de from "./de.json";
import { i18n } from "./i18n";

vi.mock("sonner", async () => ({ toast: (await import("../test/fakeToast")).fakeToast.toast }));

restoreWorkspaceStoresAfterEach();
beforeEach(async () => {
  fakeToast.reset();
  await i18n.changeLanguage("de");
});
afterEach(() => i18n.changeLanguage("en"));

// The stand-in's own words: English whatever the interface language.
const BACKEND_DETAIL = "The system credential store could not be used (it did not answer in time).";
const STORE_AWAY = de.apiErrors.CREDENTIAL_STORE_UNAVAILABLE;
const storeAway = () => jsonResponse({ error_code: "CREDENTIAL_STORE_UNAVAILABLE", detail: BACKEND_DETAIL }, 503);

describe("credentialStoreTextOr", () => {
  it.each<[string, unknown, string]>([
    ["a credential store that did not answer", new ApiError(503, BACKEND_DETAIL, "CREDENTIAL_STORE_UNAVAILABLE"), STORE_AWAY],
    ["another refusal", new ApiError(423, "locked", "KEY_RECOVERY_REQUIRED"), "the action's text"],
    ["a network failure", new TypeError("Failed to fetch"), "the action's text"],
    ["a thrown value", "broken", "the action's text"],
  ])("%s", (_name, failure, text) => {
    expect(credentialStoreTextOr(failure, "the action's text")).toBe(text);
  });
});

const finding: WorkspaceDetection = {
  id: "f1", start: 0, end: 4, text: "Anna", pii_type: "PERSON", confidence: 0.9,
  source: "ner", status: "pending", cluster_id: "k", rule_id: null, metadata_json: null,
};
const lastToast = () => fakeToast.calls.at(-1)?.text;

describe("what the user reads when the credential store does not answer, in the interface language", () => {
  it.each<[string, string, () => Promise<unknown>, () => string | null | undefined]>([
    ["pasting a text", "POST /documents/paste", () => useDocumentStore.getState().pasteText("Anna Schmidt"), () => useDocumentStore.getState().error],
    ["uploading a file", "POST /documents/upload", () => useDocumentStore.getState().uploadFile(new File(["Anna"], "a.txt")), () => useDocumentStore.getState().error],
    ["opening a stored document", "GET /documents/doc", () => useDocumentStore.getState().loadDocument("doc"), () => useDocumentStore.getState().error],
    ["detecting", "POST /documents/doc/detect", () => startDetection("doc"), () => useDetectionStore.getState().error],
    ["confirming a finding", "PATCH /documents/doc/detections/f1", () => setDetectionStatus("doc", finding, "confirmed"), lastToast],
    ["confirming every occurrence", "PATCH /documents/doc/detections/f1", () => setClusterStatus("doc", [finding], "confirmed"), lastToast],
    ["accepting all", "POST /documents/doc/detections/bulk-update", () => runBulkAction("doc", "confirmAll", 0.5), lastToast],
    ["marking by hand", "POST /documents/doc/detections", () => addManualMark("doc", { start: 0, end: 4, text: "Anna", pii_type: "PERSON" }), lastToast],
  ])("%s", async (_name, route, act, shown) => {
    useDocumentStore.setState({ id: "doc" });
    useDetectionStore.setState({ detections: [finding], stage: "complete" });
    stubBackend({ [route]: storeAway });
    await act();
    expect(shown()).toBe(STORE_AWAY);
  });
});
