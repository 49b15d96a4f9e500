import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { RestorabilityReport } from "../api/anonymization";
import { reloadPage } from "../bridge/hostBridge";
import { i18n } from "../i18n/i18n";
import { useProjectStore } from "../stores/projectStore";
import { useSettingsStore } from "../stores/settingsStore";
import { stubBackend, type RouteAnswer } from "../test/fakeBackend";
import { jsonBody, jsonResponse } from "../test/fakeFetch";
import { installFakeHost, type FakeHost } from "../test/fakeHost";
import { fakeToast } from "../test/fakeToast";
import { provideRadixPageApis } from "../test/radixInJsdom";
import { KEY_RESTORED_EVENT } from "../safety/keyRestore";
import { DataPrivacySection } from "./DataPrivacySection";

vi.mock("sonner", async () => ({ toast: (await import("../test/fakeToast")).fakeToast.toast }));
vi.mock("../bridge/hostBridge", async (original) => ({
  ...(await original<typeof import("../bridge/hostBridge")>()),
  reloadPage: vi.fn(),
}));

const KEY = "c2VjcmV0LWtleS1ieXRlcy10aGF0LWFyZS1ub3QtcmVhbAAAAAAA";
const settingsInitial = useSettingsStore.getState();
const projectsInitial = useProjectStore.getState();
let host: FakeHost | null = null;

beforeAll(provideRadixPageApis);

afterEach(() => {
  cleanup();
  host?.remove();
  host = null;
  fakeToast.reset();
  useSettingsStore.setState(settingsInitial, true);
  useProjectStore.setState(projectsInitial, true);
  vi.unstubAllGlobals();
  vi.mocked(reloadPage).mockClear();
});

const failure = (code: string | null, status = 400): RouteAnswer => () =>
  jsonResponse({ detail: "refused", ...(code ? { error_code: code } : {}) }, status);
const offline: RouteAnswer = () => {
  throw new TypeError("Failed to fetch");
};

/** The section's backend: a readable store unless routes say otherwise; settings and projects answer plainly. */
function backend(routes: Record<string, RouteAnswer> = {}) {
  return stubBackend({
    "GET /security/status": () => jsonResponse({ has_key: true, key_recovery_needed: false }),
    "GET /security/key": () => jsonResponse({ key_base64: KEY }),
    "POST /security/key": () => jsonResponse({ ok: true }),
    "PUT /settings": (request) => jsonResponse(jsonBody(request)),
    "GET /projects": () => jsonResponse([]),
    ...routes,
  });
}

/** An answer the test gives when it chooses. */
function later() {
  let give!: (response: Response) => void;
  const promise = new Promise<Response>((resolve) => (give = resolve));
  return { answer: () => promise, give };
}

const onOpenWizard = vi.fn();
function showSection() {
  onOpenWizard.mockClear();
  return render(<DataPrivacySection onOpenWizard={onOpenWizard} />);
}

const button = (name: string) => screen.getByRole("button", { name });
const restoreInput = () => screen.getByRole("textbox", { name: "Restore encryption key" });
const toasts = () => fakeToast.calls.map(({ kind, text }) => `${kind}: ${text}`);
const settingWrites = (requests: ReturnType<typeof backend>["requests"]) =>
  requests.filter((r) => r.method === "PUT").map(jsonBody);

describe("key backup", () => {
  it("a cancelled save dialog asks for no key, records nothing and says nothing", async () => {
    host = installFakeHost({ pick_export_path: null });
    const api = backend();
    showSection();
    await userEvent.click(button("Back up encryption key"));
    await waitFor(() => expect(button("Back up encryption key")).toBeEnabled());
    expect(host.commands()).toEqual(["pick_export_path"]);
    expect(api.calls()).toEqual(["GET /security/status"]);
    expect(toasts()).toEqual([]);
  });

  it("in the host, asks where first, then writes exactly the key text and records the backup", async () => {
    host = installFakeHost({ pick_export_path: "/home/u/tavrin-encryption-key.txt", write_export_file: "/home/u/tavrin-encryption-key.txt" });
    const api = backend();
    showSection();
    await userEvent.click(button("Back up encryption key"));
    await waitFor(() => expect(toasts()).toEqual(["success: Encryption key saved"]));
    expect(host.calls[0]).toEqual({ command: "pick_export_path", args: { filename: "tavrin-encryption-key.txt" } });
    const written = host.calls.find((call) => call.command === "write_export_file")!;
    expect(atob(String(written.args.contentsBase64))).toBe(KEY);
    expect(api.calls().slice(0, 2)).toEqual(["GET /security/status", "GET /security/key"]);
    await waitFor(() => expect(settingWrites(api.requests)).toEqual([{ key_backup_done: "true" }]));
  });

  it("in a browser, downloads the key as plain UTF-8 text without a line end", async () => {
    const blobs: Blob[] = [];
    vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: (blob: Blob) => (blobs.push(blob), "blob:key"), revokeObjectURL: () => {} }));
    backend();
    showSection();
    await userEvent.click(button("Back up encryption key"));
    await waitFor(() => expect(toasts()).toEqual(["success: Encryption key saved"]));
    expect(blobs).toHaveLength(1);
    expect(blobs[0]!.type).toBe("text/plain;charset=utf-8");
    expect(await blobs[0]!.text()).toBe(KEY);
  });

  it.each([
    ["the file cannot be written", { write_export_file: () => Promise.reject("disk full") }, {}, []],
    ["the key cannot be read", {}, { "GET /security/key": failure(null, 500) }, ["error: Error"]],
  ])("when %s nothing is recorded", async (_label, commands, routes, expected) => {
    host = installFakeHost({ pick_export_path: "/home/u/k.txt", ...commands });
    const api = backend(routes);
    showSection();
    await userEvent.click(button("Back up encryption key"));
    await waitFor(() => expect(button("Back up encryption key")).toBeEnabled());
    expect(toasts()).toEqual(expected);
    expect(settingWrites(api.requests)).toEqual([]);
  });
});

describe("key restore", () => {
  it("sends the trimmed text, then empties the input, hides the banner and reloads the projects", async () => {
    let locked = true;
    const api = backend({
      "GET /security/status": () => jsonResponse({ has_key: true, key_recovery_needed: locked }),
      "POST /security/key": () => ((locked = false), jsonResponse({ ok: true })),
    });
    const restored = vi.fn();
    window.addEventListener(KEY_RESTORED_EVENT, restored);
    showSection();
    expect(await screen.findByTestId("recovery-banner")).toHaveTextContent(/Your data was encrypted with a different key/);
    api.requests.length = 0;
    await userEvent.type(restoreInput(), `  ${KEY}\n`);
    await userEvent.click(button("Restore"));
    await waitFor(() => expect(toasts()).toEqual(["success: Encryption key restored"]));
    window.removeEventListener(KEY_RESTORED_EVENT, restored);
    expect(jsonBody(api.requests.find((r) => r.method === "POST"))).toEqual({ key_base64: KEY });
    expect(restoreInput()).toHaveValue("");
    expect(screen.queryByTestId("recovery-banner")).not.toBeInTheDocument();
    expect(restored).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(api.calls()).toContain("GET /projects"));
    expect(settingWrites(api.requests)).toEqual([{ key_backup_done: "true" }]);
  });

  it.each([
    ["KEY_MISMATCH", failure("KEY_MISMATCH", 409), /^This key does not match the data already on this machine\./],
    ["CREDENTIAL_STORE_UNAVAILABLE", failure("CREDENTIAL_STORE_UNAVAILABLE", 503), /^The system credential store could not be accessed/],
    ["INVALID_ENCRYPTION_KEY", failure("INVALID_ENCRYPTION_KEY"), /^Could not restore key\. Check the value and try again$/],
    ["another code", failure("SOMETHING_ELSE", 500), /^Could not restore key\. Check the value and try again$/],
    ["no connection", offline, /^Could not restore key\. Check the value and try again$/],
  ])("%s: one error toast, the input keeps its text, nothing recorded", async (_code, answer, text) => {
    const api = backend({ "POST /security/key": answer });
    showSection();
    await userEvent.type(restoreInput(), "not-the-key");
    await userEvent.click(button("Restore"));
    await waitFor(() => expect(fakeToast.calls).toHaveLength(1));
    expect(fakeToast.calls[0]!.kind).toBe("error");
    expect(fakeToast.calls[0]!.text).toMatch(text);
    expect(restoreInput()).toHaveValue("not-the-key");
    expect(settingWrites(api.requests)).toEqual([]);
  });

  it("keeps Restore disabled for white space only", async () => {
    backend();
    showSection();
    await userEvent.type(restoreInput(), "   ");
    expect(button("Restore")).toBeDisabled();
  });
});

describe("recovery banner", () => {
  const status = (key_recovery_needed: boolean, credential_store_unavailable: boolean, has_key = true) => () =>
    jsonResponse({ has_key, key_recovery_needed, credential_store_unavailable });
  const keyNotInPlace = () =>
    jsonResponse({ has_key: true, key_recovery_needed: false, credential_store_unavailable: false, key_backup_needed: true });
  const bannerTexts = {
    "credential-store-banner": "moveMachine.credentialStoreUnavailable",
    "key-backup-banner": "settings.keyBackupNeeded",
  } as const;
  it.each([
    ["the stored data needs another key", status(true, false), "recovery-banner"],
    ["the key fits", status(false, false), null],
    ["the credential store does not answer", status(false, true, false), "credential-store-banner"],
    ["the key in use is not yet in its place in the credential store", keyNotInPlace, "key-backup-banner"],
    ["the status cannot be read", failure(null, 500), null],
  ])("%s", async (_label, answer, banner) => {
    const api = backend({ "GET /security/status": answer });
    showSection();
    await waitFor(() => expect(api.calls()).toEqual(["GET /security/status"]));
    await act(async () => {});
    for (const id of ["recovery-banner", "credential-store-banner", "key-backup-banner"]) {
      expect([id, screen.queryByTestId(id) !== null]).toEqual([id, id === banner]);
    }
    if (banner === "credential-store-banner" || banner === "key-backup-banner") {
      expect(screen.getByTestId(banner)).toHaveTextContent(i18n.t(bannerTexts[banner]));
    }
    expect(toasts()).toEqual([]);
  });

  it("opens the guide on the new-machine path, and reads the status again after a restore elsewhere", async () => {
    let locked = true;
    backend({ "GET /security/status": () => jsonResponse({ has_key: true, key_recovery_needed: locked }) });
    showSection();
    await userEvent.click(await screen.findByRole("button", { name: "Restore step by step" }));
    expect(onOpenWizard).toHaveBeenCalledWith("new");
    locked = false;
    act(() => void window.dispatchEvent(new Event(KEY_RESTORED_EVENT)));
    await waitFor(() => expect(screen.queryByTestId("recovery-banner")).not.toBeInTheDocument());
  });
});

const EMPTY_REPORT: RestorabilityReport = { checked: 0, ok: 0, findings: [], mapping_findings: [], destroyed_projects: [] };
const DESTROYED = { project_id: "p-old", project_name: "", destroyed_at: "2025-03-04T10:00:00Z" };

describe("restorability check", () => {
  it.each([
    ["nothing checked, even with a destroyed mapping", { destroyed_projects: [DESTROYED] }, "info: No anonymized documents to verify yet."],
    ["three fine and a destroyed mapping", { checked: 3, ok: 3, destroyed_projects: [DESTROYED] }, "success: Verified: all 3 anonymized documents can be restored."],
    ["one fine", { checked: 1, ok: 1 }, "success: Verified: your 1 anonymized document can be restored."],
  ])("%s: one toast, no dialog", async (_label, fields, toast) => {
    backend({ "GET /anonymization/restorability-check": () => jsonResponse({ ...EMPTY_REPORT, ...fields }) });
    showSection();
    await userEvent.click(button("Check restorability"));
    await waitFor(() => expect(toasts()).toEqual([toast]));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("opens the report: destroyed mappings, then unreadable mappings, then documents, each run as sent", async () => {
    const report: RestorabilityReport = {
      checked: 5,
      ok: 1,
      findings: [
        { document_id: "d1", filename: "", project_name: "Tax", status: "restore_mismatch" },
        { document_id: "d2", filename: "letter.txt", status: "stale" },
        { document_id: "d3", filename: "memo.txt", project_name: "", status: "something_new" as "stale" },
      ],
      mapping_findings: [{ project_id: "p-locked", project_name: "", affected_documents: 1 }],
      destroyed_projects: [DESTROYED, { ...DESTROYED, project_id: "p2", project_name: "Archive" }],
    };
    backend({ "GET /anonymization/restorability-check": () => jsonResponse(report) });
    showSection();
    await userEvent.click(button("Check restorability"));
    const dialog = await screen.findByRole("dialog", { name: "Restorability check" });
    expect(dialog).toHaveAccessibleDescription("1 of 5 documents verified. The items below need attention.");
    const cards = within(dialog).getAllByRole("listitem");
    const date = new Date(DESTROYED.destroyed_at).toLocaleDateString();
    expect(cards.map((card) => [...card.querySelectorAll("p")].map((line) => line.textContent))).toEqual([
      ["p-old", `Mapping destroyed by choice on ${date}. Documents anonymized before this date are intentionally unrestorable.`],
      ["Archive", `Mapping destroyed by choice on ${date}. Documents anonymized before this date are intentionally unrestorable.`],
      ["p-locked", "This project's mapping can't be decrypted with the current key. 1 anonymized document can't be restored until the matching key backup is restored."],
      ["Untitled document", "Tax", "The stored mapping no longer matches this document exactly. Open it and anonymize it again to refresh the mapping."],
      ["letter.txt", "The stored mapping no longer covers this document (it was likely detected again since it was anonymized). Open it and anonymize it again to refresh the mapping."],
      ["memo.txt", ""],
    ]);
    expect(toasts()).toEqual([]);
    await userEvent.click(within(dialog).getAllByRole("button", { name: "Close" })[0]!);
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
  });

  it.each([
    ["the key must be restored first", failure("KEY_RECOVERY_REQUIRED", 423), /^error: Your data was encrypted with a different key\./],
    ["any other failure", failure(null, 500), /^error: Error$/],
    ["no connection", offline, /^error: Error$/],
  ])("%s: an error toast, no dialog", async (_label, answer, toast) => {
    backend({ "GET /anonymization/restorability-check": answer });
    showSection();
    await userEvent.click(button("Check restorability"));
    await waitFor(() => expect(toasts()).toHaveLength(1));
    expect(toasts()[0]).toMatch(toast);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("one busy flag: while the check runs nothing else starts, and the check button spins", async () => {
    const check = later();
    backend({
      "GET /security/status": () => jsonResponse({ has_key: true, key_recovery_needed: true }),
      "GET /anonymization/restorability-check": check.answer,
    });
    showSection();
    await screen.findByTestId("recovery-banner");
    await userEvent.type(restoreInput(), KEY);
    await userEvent.click(button("Check restorability"));
    const everyButton = ["Restore step by step", "Back up encryption key", "Restore", "Check restorability", "Delete all data"];
    for (const name of everyButton) expect(button(name)).toBeDisabled();
    expect(restoreInput()).toBeDisabled();
    expect(button("Check restorability").querySelector(".tavrin-spinner")).not.toBeNull();
    await act(async () => check.give(jsonResponse(EMPTY_REPORT)));
    await waitFor(() => expect(button("Delete all data")).toBeEnabled());
    for (const name of everyButton) expect(button(name)).toBeEnabled();
  });
});

describe("deletion of all data", () => {
  it("asks first; a success says so, closes the dialog and starts a new page life", async () => {
    const api = backend({ "POST /security/delete-all-data": () => jsonResponse({ ok: true }) });
    showSection();
    await userEvent.click(button("Delete all data"));
    const dialog = screen.getByRole("dialog", { name: "Delete all data?" });
    expect(dialog).toHaveAccessibleDescription(/^This removes all documents, projects, detections, mappings, profiles, rules, processing logs, queued crash reports, migration backups, and temporary exports held by Tavrin, then rotates the document key\. It does not erase external backups/);
    await userEvent.click(within(dialog).getByRole("button", { name: "Delete all data" }));
    await waitFor(() => expect(reloadPage).toHaveBeenCalledTimes(1));
    expect(toasts()).toEqual(["success: All data deleted"]);
    expect(api.calls()).toContain("POST /security/delete-all-data");
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("a failure keeps the dialog open with its buttons usable again", async () => {
    const deletion = later();
    backend({ "POST /security/delete-all-data": deletion.answer });
    showSection();
    await userEvent.click(button("Delete all data"));
    const dialog = screen.getByRole("dialog");
    await userEvent.click(within(dialog).getByRole("button", { name: "Delete all data" }));
    expect(within(dialog).getByRole("button", { name: "Cancel" })).toBeDisabled();
    expect(within(dialog).getByRole("button", { name: "Delete all data" })).toBeDisabled();
    await act(async () => deletion.give(jsonResponse({ detail: "locked" }, 500)));
    await waitFor(() => expect(within(dialog).getByRole("button", { name: "Cancel" })).toBeEnabled());
    expect(within(dialog).getByRole("button", { name: "Delete all data" })).toBeEnabled();
    expect(toasts()).toEqual(["error: Error"]);
    expect(reloadPage).not.toHaveBeenCalled();
  });

  it.each([
    ["Escape", () => userEvent.keyboard("{Escape}")],
    ["Cancel", () => userEvent.click(screen.getByRole("button", { name: "Cancel" }))],
    ["the close control", () => userEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Close" }))],
  ])("%s closes the question without deleting", async (_label, dismiss) => {
    const api = backend();
    showSection();
    await userEvent.click(button("Delete all data"));
    await dismiss();
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(api.calls()).not.toContain("POST /security/delete-all-data");
  });
});
