import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { ApiError, backendApi, type DeanonymizeFileResult, type DeanonymizeResult, type MappingEntry, type Project } from "../api";
import en from "../i18n/en.json";
import "../i18n/i18n";
import { useAnonymizationStore } from "../stores/anonymizationStore";
import { useProjectStore } from "../stores/projectStore";
import { useUIStore } from "../stores/uiStore";
import { fakeToast } from "../test/fakeToast";
import { restoreWorkspaceStoresAfterEach } from "../test/workspaceStores";
import DeAnonymizeTab from "./DeAnonymizeTab";

vi.mock("sonner", async () => ({ toast: (await import("../test/fakeToast")).fakeToast.toast }));

restoreWorkspaceStoresAfterEach();
const uiInitial = useUIStore.getState();

afterEach(() => {
  cleanup();
  useUIStore.setState(uiInitial, true);
  vi.restoreAllMocks();
  fakeToast.reset();
});

const project = (id: string, more: Partial<Project> = {}): Project => ({
  id,
  name: `Project ${id}`,
  has_mapping: true,
  document_count: 1,
  mapping_destroyed_at: null,
  ...more,
});

const entry = (placeholder: string, original_text: string): MappingEntry => ({
  placeholder,
  original_text,
  pii_type: "PERSON",
  occurrences: 1,
  label: null,
  superseded_by: null,
});

const textAnswer = (restored: string, more: Partial<DeanonymizeResult> = {}): DeanonymizeResult => ({
  restored_text: restored,
  replacements_made: 1,
  unmatched_placeholders: [],
  exact_restore: false,
  ...more,
});

const fileAnswer = (input: string, restored: string): DeanonymizeFileResult => ({
  ...textAnswer(restored),
  input_text: input,
  warnings: [],
  download: { file_base64: btoa(restored), mime_type: "text/plain", filename: "answer_restored.txt", format: "txt" },
});

/** One request the tab made; it answers when the test says so, and fails like fetch once aborted. */
interface PendingCall<T> {
  args: unknown[];
  signal: AbortSignal;
  answer: (value: T) => void;
  fail: (error: unknown) => void;
}

/**
 * Replaces a backend call with one the test drives. With `ignoreAbort` the
 * call answers even after its abort, like an answer already on its way.
 */
function driveCall<T>(method: "deanonymize" | "deanonymizeFile", { ignoreAbort = false } = {}) {
  const calls: PendingCall<T>[] = [];
  vi.spyOn(backendApi.anonymization, method).mockImplementation(((...args: unknown[]) =>
    new Promise<T>((resolve, reject) => {
      const signal = args[args.length - 1] as AbortSignal;
      if (!ignoreAbort) {
        signal.addEventListener("abort", () => reject(new DOMException("This operation was aborted", "AbortError")));
      }
      calls.push({ args, signal, answer: resolve, fail: reject });
    })) as never);
  return calls;
}

function withMapping({ current = project("p1"), mapping = [entry("[PERSON_1]", "Anna")] } = {}) {
  useProjectStore.setState({ currentProject: current, hasActiveMapping: current?.has_mapping ?? false });
  useAnonymizationStore.setState({ mapping, projectId: current?.id ?? null });
}

const pasteField = () => screen.getByPlaceholderText(/Paste the LLM response/);
const restoreButton = () => screen.getByRole("button", { name: /De-Anonymize|Restoring/ });
const modeItem = (name: "Paste text" | "Open file") => screen.getByRole("radio", { name });

async function pasteAndRestore(text: string) {
  fireEvent.change(pasteField(), { target: { value: text } });
  await userEvent.click(restoreButton());
}

function dropFile(file: File) {
  const zone = document.querySelector(".tavrin-drop-zone")!;
  fireEvent.drop(zone, { dataTransfer: { files: [file], getData: () => "" } });
}

const returned = (name: string, text = `Dear [PERSON_1] (${name})`) => new File([text], name, { type: "text/plain" });

describe("what the tab shows", () => {
  it.each([
    ["the project flag alone", { hasActiveMapping: true, mapping: [], destroyedAt: null }, "input", 0],
    ["a held mapping without the project flag", { hasActiveMapping: false, mapping: 2, destroyedAt: null }, "input", 2],
    ["a mapping made again after destruction", { hasActiveMapping: true, mapping: 1, destroyedAt: "2025-03-04T10:00:00Z" }, "input", 1],
    ["a destroyed mapping and none since", { hasActiveMapping: false, mapping: 0, destroyedAt: "2025-03-04T10:00:00Z" }, "destroyed", null],
    ["a project without a mapping", { hasActiveMapping: false, mapping: 0, destroyedAt: null }, "empty", null],
    ["a project whose destruction time is empty", { hasActiveMapping: false, mapping: 0, destroyedAt: "" }, "empty", null],
  ] as const)("%s: %s", (_, state, screenShown, count) => {
    const mapping = Array.from({ length: Number(state.mapping) }, (__, i) => entry(`[PERSON_${i + 1}]`, `Name ${i}`));
    useProjectStore.setState({
      currentProject: project("p1", { has_mapping: state.hasActiveMapping, mapping_destroyed_at: state.destroyedAt }),
      hasActiveMapping: state.hasActiveMapping,
    });
    useAnonymizationStore.setState({ mapping });
    render(<DeAnonymizeTab />);

    if (screenShown === "input") {
      const entities = count === 1 ? "1 entity" : `${count} entities`;
      expect(screen.getByText(`Active mapping: ${entities}. Paste the LLM response below.`)).toBeInTheDocument();
      expect(pasteField()).toHaveValue("");
      expect(document.querySelector('[data-tour="deanon-input"]')).not.toBeNull();
    } else if (screenShown === "destroyed") {
      const day = new Date("2025-03-04T10:00:00Z").toLocaleDateString();
      expect(screen.getByRole("heading", { name: "Mapping destroyed" })).toBeInTheDocument();
      expect(screen.getByText(new RegExp(`destroyed by choice on ${day.replace(/\./g, "\\.")}\\.`))).toBeInTheDocument();
      expect(screen.queryByRole("button")).toBeNull();
      expect(screen.queryByRole("textbox")).toBeNull();
    } else {
      expect(screen.getByRole("heading", { name: "No Mapping Available" })).toBeInTheDocument();
      expect(screen.queryByRole("textbox")).toBeNull();
    }
  });

  it("shows the empty state without any project and leads to the anonymize tab", async () => {
    useUIStore.setState({ activeTab: "deanonymize" });
    render(<DeAnonymizeTab />);
    await userEvent.click(screen.getByRole("button", { name: "Go to Anonymize" }));
    expect(useUIStore.getState().activeTab).toBe("anonymize");
  });
});

describe("text restore", () => {
  it.each([
    ["the current project", project("p7"), "p-anon", "p7"],
    ["the anonymization's project without a current one", null, "p-anon", "p-anon"],
    ["the default project without either", null, null, "default"],
  ] as const)("restores against %s", async (_, current, anonymizationProject, expected) => {
    useProjectStore.setState({ currentProject: current, hasActiveMapping: false });
    useAnonymizationStore.setState({ mapping: [entry("[PERSON_1]", "Anna")], projectId: anonymizationProject });
    const calls = driveCall<DeanonymizeResult>("deanonymize");
    render(<DeAnonymizeTab />);
    await pasteAndRestore("  Dear [PERSON_1],\n");
    expect(calls[0]!.args.slice(0, 2)).toEqual([expected, "  Dear [PERSON_1],\n"]);
  });

  it("sends the text untrimmed, shows the spinner, then the result of that text", async () => {
    withMapping();
    const calls = driveCall<DeanonymizeResult>("deanonymize");
    render(<DeAnonymizeTab />);
    await pasteAndRestore("Hello [PERSON_1]\n");
    expect(restoreButton()).toHaveTextContent("Restoring...");
    expect(restoreButton()).toBeDisabled();

    await act(async () => calls[0]!.answer(textAnswer("Hello Anna\n", { exact_restore: true })));
    expect(screen.getByText("1 pseudonym restored to original data.")).toBeInTheDocument();
    expect(screen.getByTestId("deanonymize-input-pane").textContent).toBe("Hello [PERSON_1]\n");
    expect(screen.getByTestId("deanonymize-restored-pane").textContent).toBe("Hello Anna\n");
    expect(screen.getByText(/Restored exactly from your reviewed document/)).toBeInTheDocument();
  });

  it("keeps the button disabled for a blank text and sends nothing", async () => {
    withMapping();
    const calls = driveCall<DeanonymizeResult>("deanonymize");
    render(<DeAnonymizeTab />);
    expect(restoreButton()).toBeDisabled();
    fireEvent.change(pasteField(), { target: { value: "  \n\t \n" } });
    expect(restoreButton()).toBeDisabled();
    fireEvent.click(restoreButton());
    expect(calls).toHaveLength(0);
  });

  it.each([
    ["a backend refusal", new ApiError(404, "Project not found", "PROJECT_NOT_FOUND"), "Project not found"],
    [
      "a credential store that did not answer",
      new ApiError(503, "The system credential store could not be used (it did not answer in time).", "CREDENTIAL_STORE_UNAVAILABLE"),
      en.apiErrors.CREDENTIAL_STORE_UNAVAILABLE,
    ],
    ["a network failure", new Error("[fetch /api/anonymization/deanonymize] TypeError: Failed to fetch"), "[fetch /api/anonymization/deanonymize] TypeError: Failed to fetch"],
    ["a failure that is no error object", "broken", "De-anonymization failed"],
  ])("reports %s in one toast and keeps the input", async (_, failure, text) => {
    withMapping();
    const calls = driveCall<DeanonymizeResult>("deanonymize");
    render(<DeAnonymizeTab />);
    await pasteAndRestore("Dear [PERSON_1]");
    await act(async () => calls[0]!.fail(failure));
    expect(fakeToast.calls).toEqual([{ kind: "error", text, options: {} }]);
    expect(pasteField()).toHaveValue("Dear [PERSON_1]");
    expect(restoreButton()).toHaveTextContent("De-Anonymize");
    expect(restoreButton()).toBeEnabled();
  });
});

describe("requests that are overtaken", () => {
  it.each([
    ["A fails with its abort", false],
    ["A's answer still arrives late", true],
  ])("a second file replaces the first (%s): only B is shown, nothing is said about A", async (_, ignoreAbort) => {
    withMapping();
    const calls = driveCall<DeanonymizeFileResult>("deanonymizeFile", { ignoreAbort });
    render(<DeAnonymizeTab />);
    await userEvent.click(modeItem("Open file"));
    await act(async () => dropFile(returned("a.txt")));
    expect(screen.getByText("Restoring file…")).toBeInTheDocument();
    await act(async () => dropFile(returned("b.txt")));
    expect(calls).toHaveLength(2);
    expect(calls[0]!.signal.aborted).toBe(true);
    expect(calls[1]!.args.slice(0, 3)).toEqual(["p1", expect.objectContaining({ name: "b.txt" }), false]);

    await act(async () => calls[1]!.answer(fileAnswer("from B [PERSON_1]", "from B Anna")));
    await act(async () => calls[0]!.answer(fileAnswer("from A [PERSON_1]", "from A Anna")));
    expect(screen.getByTestId("deanonymize-restored-pane").textContent).toBe("from B Anna");
    expect(screen.getByRole("button", { name: "Restored .txt" })).toBeInTheDocument();
    expect(fakeToast.calls).toEqual([]);
  });

  it("a project switch mid-request aborts it silently, stops the spinner and keeps the text", async () => {
    withMapping();
    const calls = driveCall<DeanonymizeResult>("deanonymize", { ignoreAbort: true });
    render(<DeAnonymizeTab />);
    await pasteAndRestore("Dear [PERSON_1]");
    expect(restoreButton()).toHaveTextContent("Restoring...");

    act(() => useProjectStore.setState({ currentProject: project("p2") }));
    expect(calls[0]!.signal.aborted).toBe(true);
    expect(restoreButton()).toHaveTextContent("De-Anonymize");
    expect(restoreButton()).toBeEnabled();
    expect(pasteField()).toHaveValue("Dear [PERSON_1]");

    await act(async () => calls[0]!.fail(new ApiError(500, "late failure", null)));
    expect(restoreButton()).toHaveTextContent("De-Anonymize");
    expect(fakeToast.calls).toEqual([]);
  });

  it("a project switch clears a shown result; the next request goes to the new project", async () => {
    withMapping();
    const calls = driveCall<DeanonymizeResult>("deanonymize");
    render(<DeAnonymizeTab />);
    await pasteAndRestore("Dear [PERSON_1]");
    await act(async () => calls[0]!.answer(textAnswer("Dear Anna")));
    expect(screen.getByTestId("deanonymize-restored-pane")).toBeInTheDocument();

    act(() => useProjectStore.setState({ currentProject: project("p2") }));
    expect(screen.queryByTestId("deanonymize-restored-pane")).toBeNull();
    expect(pasteField()).toHaveValue("Dear [PERSON_1]");
    await userEvent.click(restoreButton());
    expect(calls[1]!.args[0]).toBe("p2");
  });

  it("leaving the tab during a request drops it silently; coming back starts empty", async () => {
    withMapping();
    const calls = driveCall<DeanonymizeResult>("deanonymize", { ignoreAbort: true });
    const { unmount } = render(<DeAnonymizeTab />);
    await pasteAndRestore("Dear [PERSON_1]");
    unmount();
    expect(calls[0]!.signal.aborted).toBe(true);
    await act(async () => calls[0]!.fail(new ApiError(500, "late", null)));
    expect(fakeToast.calls).toEqual([]);

    render(<DeAnonymizeTab />);
    expect(pasteField()).toHaveValue("");
    expect(modeItem("Paste text")).toHaveAttribute("aria-checked", "true");
  });
});

describe("modes, prefill and reset", () => {
  it("keeps a mode selected when pressed again; the toggle stays usable during a file restore", async () => {
    withMapping();
    const calls = driveCall<DeanonymizeFileResult>("deanonymizeFile");
    render(<DeAnonymizeTab />);
    await userEvent.click(modeItem("Paste text"));
    expect(modeItem("Paste text")).toHaveAttribute("aria-checked", "true");

    await userEvent.click(modeItem("Open file"));
    await act(async () => dropFile(returned("a.txt")));
    await userEvent.click(modeItem("Paste text"));
    expect(restoreButton()).toHaveTextContent("Restoring...");
    expect(restoreButton()).toBeDisabled();
    await act(async () => calls[0]!.answer(fileAnswer("[PERSON_1]", "Anna")));
    expect(screen.getByTestId("deanonymize-restored-pane").textContent).toBe("Anna");
  });

  it("text dropped in file mode goes into the paste field and sends nothing", async () => {
    withMapping();
    const calls = driveCall<DeanonymizeFileResult>("deanonymizeFile");
    render(<DeAnonymizeTab />);
    await userEvent.click(modeItem("Open file"));
    const zone = document.querySelector(".tavrin-drop-zone")!;
    fireEvent.drop(zone, { dataTransfer: { files: [], getData: (type: string) => (type === "text/plain" ? " [PERSON_1] " : "") } });
    expect(modeItem("Paste text")).toHaveAttribute("aria-checked", "true");
    expect(pasteField()).toHaveValue(" [PERSON_1] ");
    expect(calls).toHaveLength(0);
  });

  it("a refused file gets the intake's message and no request", async () => {
    withMapping();
    const calls = driveCall<DeanonymizeFileResult>("deanonymizeFile");
    render(<DeAnonymizeTab />);
    await userEvent.click(modeItem("Open file"));
    await act(async () => dropFile(new File(["x"], "old.doc", { type: "application/msword" })));
    expect(calls).toHaveLength(0);
    expect(fakeToast.calls.map((c) => c.text)).toEqual([
      "Legacy .doc format is not supported. Please save as .docx in Microsoft Word or LibreOffice.",
    ]);
  });

  it("a prefill while a result shows brings back the paste field with that text, once", async () => {
    withMapping();
    const calls = driveCall<DeanonymizeFileResult>("deanonymizeFile");
    render(<DeAnonymizeTab />);
    await userEvent.click(modeItem("Open file"));
    await act(async () => dropFile(returned("a.txt")));
    await act(async () => calls[0]!.answer(fileAnswer("[PERSON_1]", "Anna")));
    expect(screen.getByTestId("deanonymize-restored-pane")).toBeInTheDocument();

    act(() => useUIStore.getState().prefillDeanonymize("Demo answer for [PERSON_1]"));
    expect(screen.queryByTestId("deanonymize-restored-pane")).toBeNull();
    expect(modeItem("Paste text")).toHaveAttribute("aria-checked", "true");
    expect(pasteField()).toHaveValue("Demo answer for [PERSON_1]");
    expect(useUIStore.getState().deanonymizePrefillText).toBeNull();
  });

  it("takes a prefill waiting when the tab mounts", () => {
    withMapping();
    useUIStore.getState().prefillDeanonymize("Waiting demo answer");
    render(<DeAnonymizeTab />);
    expect(pasteField()).toHaveValue("Waiting demo answer");
    expect(useUIStore.getState().deanonymizePrefillText).toBeNull();
  });

  it("start over empties the field and keeps the mode of the last restore", async () => {
    withMapping();
    const calls = driveCall<DeanonymizeFileResult>("deanonymizeFile");
    render(<DeAnonymizeTab />);
    fireEvent.change(pasteField(), { target: { value: "typed before" } });
    await userEvent.click(modeItem("Open file"));
    await act(async () => dropFile(returned("a.txt")));
    await act(async () => calls[0]!.answer(fileAnswer("[PERSON_1]", "Anna")));
    await userEvent.click(screen.getByRole("button", { name: "Start over" }));
    expect(modeItem("Open file")).toHaveAttribute("aria-checked", "true");
    await userEvent.click(modeItem("Paste text"));
    expect(pasteField()).toHaveValue("");
  });
});

describe("the file chooser", () => {
  it("opens the browser's chooser with the accepted types and restores the chosen file", async () => {
    withMapping();
    const calls = driveCall<DeanonymizeFileResult>("deanonymizeFile");
    const clicked: HTMLInputElement[] = [];
    vi.spyOn(HTMLInputElement.prototype, "click").mockImplementation(function (this: HTMLInputElement) {
      clicked.push(this);
    });
    render(<DeAnonymizeTab />);
    await userEvent.click(modeItem("Open file"));
    await userEvent.click(within(document.querySelector(".tavrin-drop-zone") as HTMLElement).getByRole("button", { name: "Open file" }));
    const input = clicked[0]!;
    expect(input.accept).toBe(".txt,.csv,.rtf,.odt,.xlsx,.pdf,.docx,.eml,.msg");
    Object.defineProperty(input, "files", { value: [returned("chosen.txt")] });
    await act(async () => input.dispatchEvent(new Event("change")));
    await waitFor(() => expect(calls).toHaveLength(1));
    expect((calls[0]!.args[1] as File).name).toBe("chosen.txt");
  });
});
