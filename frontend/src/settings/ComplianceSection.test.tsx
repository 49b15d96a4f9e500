import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { Project } from "../api";
import { i18n } from "../i18n/i18n";
import { useAnonymizationStore } from "../stores/anonymizationStore";
import { useEntityLabelStore } from "../stores/entityLabelStore";
import { useProjectStore } from "../stores/projectStore";
import { stubBackend, type RouteAnswer } from "../test/fakeBackend";
import { jsonResponse } from "../test/fakeFetch";
import { fakeToast } from "../test/fakeToast";
import { provideRadixPageApis } from "../test/radixInJsdom";
import { restoreWorkspaceStoresAfterEach } from "../test/workspaceStores";
import { ComplianceSection } from "./ComplianceSection";
import { DestroyMappingDialog } from "./DestroyMappingDialog";
import { destructionCertificateFileName } from "./destructionCertificate";

vi.mock("sonner", async () => ({ toast: (await import("../test/fakeToast")).fakeToast.toast }));

beforeAll(provideRadixPageApis);
restoreWorkspaceStoresAfterEach();

const loadProjects = vi.fn(async () => {});
const clearLabels = vi.fn();
const confirm = vi.fn((_message?: string) => true);

beforeEach(() => {
  useProjectStore.setState({ loadProjects });
  useEntityLabelStore.setState({ clear: clearLabels });
  vi.stubGlobal("confirm", confirm);
});

afterEach(async () => {
  cleanup();
  fakeToast.reset();
  loadProjects.mockClear();
  clearLabels.mockClear();
  confirm.mockReset().mockReturnValue(true);
  await i18n.changeLanguage("en");
});

function project(fields: Partial<Project> = {}): Project {
  return { id: "p1", name: "A B", has_mapping: true, document_count: 1, mapping_destroyed_at: null, ...fields };
}

const DESTROYED: RouteAnswer = () => jsonResponse({ placeholders_destroyed: 3, affected_documents: 2 });
const GONE: RouteAnswer = () => jsonResponse({ detail: "gone", error_code: "MAPPING_NOT_FOUND" }, 404);
const toasts = () => fakeToast.calls.map(({ kind, text }) => `${kind}: ${text}`);
const destroyButton = () => screen.getByRole("button", { name: "Destroy mapping" });
const confirmInput = () => screen.getByLabelText("Type the project name “A B” to confirm:");

function renderDialog(shown = project(), onOpenChange = vi.fn()) {
  render(<DestroyMappingDialog project={shown} open onOpenChange={onOpenChange} />);
  return onOpenChange;
}

describe("DestroyMappingDialog", () => {
  it.each([
    ["the exact name", "A B", true],
    ["the name with spaces around it", "  A B  ", true],
    ["other letter case", "a b", false],
    ["two spaces between the words", "A  B", false],
    ["nothing", "", false],
  ])("typing %s (%j): the destroy button is enabled = %s", async (_label, typed, enabled) => {
    stubBackend({ "GET /projects/p1/mapping": () => jsonResponse({ entry_count: 3 }) });
    renderDialog();
    await screen.findByText("3 mapping entries will be destroyed.");
    if (typed) await userEvent.type(confirmInput(), typed);
    expect(destroyButton().hasAttribute("disabled")).toBe(!enabled);
  });

  it("shows the number of entries; a failed count leaves only that line out", async () => {
    stubBackend({ "GET /projects/p1/mapping": () => jsonResponse({ entry_count: 3 }) });
    renderDialog();
    expect(await screen.findByText("3 mapping entries will be destroyed.")).toBeInTheDocument();
    cleanup();
    stubBackend({ "GET /projects/p1/mapping": () => jsonResponse({ detail: "boom" }, 500) });
    renderDialog();
    await waitFor(() => expect(screen.getByText("This cannot be undone.")).toBeInTheDocument());
    expect(screen.queryByText(/will be destroyed/)).toBeNull();
    expect(fakeToast.calls).toEqual([]);
  });

  it("a native no sends nothing and keeps the typed text", async () => {
    const backend = stubBackend({ "GET /projects/p1/mapping": () => jsonResponse({ entry_count: 3 }) });
    confirm.mockReturnValue(false);
    renderDialog();
    await userEvent.type(confirmInput(), "A B");
    await userEvent.click(destroyButton());
    expect(confirm).toHaveBeenCalledWith(
      "Really destroy the mapping of “A B” irreversibly? De-anonymization will be permanently impossible.",
    );
    expect(backend.calls()).toEqual(["GET /projects/p1/mapping"]);
    expect(confirmInput()).toHaveValue("A B");
  });

  it.each([
    ["the current project", "p1", true],
    ["another project", "p2", false],
  ])("destroying the mapping of %s: workspace state cleared = %s, the list reloaded", async (_label, currentId, cleared) => {
    const backend = stubBackend({
      "GET /projects/p1/mapping": () => jsonResponse({ entry_count: 3 }),
      "POST /projects/p1/mapping/destroy": DESTROYED,
    });
    useProjectStore.setState({ currentProject: project({ id: currentId }), hasActiveMapping: true });
    useAnonymizationStore.setState({ anonymizedText: "[PERSON_1]", projectId: currentId });
    renderDialog();
    await userEvent.type(confirmInput(), "A B");
    await userEvent.click(destroyButton());

    expect(await screen.findByText("Mapping destroyed")).toBeInTheDocument();
    expect(screen.getByText("3 entries were irreversibly deleted; 2 anonymized documents are now truly anonymized.")).toBeInTheDocument();
    expect(backend.calls()).toContain("POST /projects/p1/mapping/destroy");
    expect(toasts()).toEqual(["success: Mapping destroyed: 3 entries irreversibly deleted."]);
    expect(useProjectStore.getState().hasActiveMapping).toBe(!cleared);
    expect(useAnonymizationStore.getState().anonymizedText).toBe(cleared ? null : "[PERSON_1]");
    expect(clearLabels).toHaveBeenCalledTimes(cleared ? 1 : 0);
    expect(loadProjects).toHaveBeenCalledTimes(1);
  });

  it("a mapping already gone when the dialog opens: information, closed, the list reloaded", async () => {
    stubBackend({ "GET /projects/p1/mapping": GONE });
    const onOpenChange = renderDialog();
    await waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false));
    expect(toasts()).toEqual(["info: There is no mapping to destroy for this project."]);
    expect(loadProjects).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a mapping gone meanwhile", GONE, ["info: There is no mapping to destroy for this project."], true],
    ["any other failure", () => jsonResponse({ detail: "boom" }, 500), ["error: Error"], false],
  ] as const)("destroy fails with %s", async (_label, answer, shown, closes) => {
    stubBackend({ "GET /projects/p1/mapping": () => jsonResponse({ entry_count: 3 }), "POST /projects/p1/mapping/destroy": answer });
    const onOpenChange = renderDialog();
    await userEvent.type(confirmInput(), "A B");
    await userEvent.click(destroyButton());
    await waitFor(() => expect(toasts()).toEqual(shown));
    expect(onOpenChange.mock.calls).toEqual(closes ? [[false]] : []);
    expect(loadProjects).toHaveBeenCalledTimes(closes ? 1 : 0);
    if (!closes) expect(confirmInput()).toHaveValue("A B");
  });

  it("while the request runs, Escape and Cancel do not close it", async () => {
    let finish!: (response: Response) => void;
    stubBackend({
      "GET /projects/p1/mapping": () => jsonResponse({ entry_count: 3 }),
      "POST /projects/p1/mapping/destroy": () => new Promise<Response>((resolve) => (finish = resolve)),
    });
    const onOpenChange = renderDialog();
    await userEvent.type(confirmInput(), "A B");
    await userEvent.click(destroyButton());
    await waitFor(() => expect(screen.getByRole("button", { name: "Cancel" })).toBeDisabled());
    await userEvent.keyboard("{Escape}");
    expect(onOpenChange).not.toHaveBeenCalled();
    await act(async () => finish(DESTROYED({} as never) as Response));
    expect(await screen.findByText("Mapping destroyed")).toBeInTheDocument();
  });
});

describe("destruction certificate", () => {
  it.each([
    ["Client A", "Client A_destruction-certificate.pdf"],
    ["a//b", "a_b_destruction-certificate.pdf"],
    ["C:\\Akten", "C_Akten_destruction-certificate.pdf"],
    ["Q1/Q2: Müller & Co.", "Q1_Q2_ Müller & Co._destruction-certificate.pdf"],
  ])("%s is saved as %s", (name, file) => {
    expect(destructionCertificateFileName(name)).toBe(file);
  });

  const destroyedProject = project({ has_mapping: false, mapping_destroyed_at: "2025-03-01T10:00:00Z" });

  it.each([
    ["en", "en"],
    ["de", "de"],
    ["de-AT", "de"],
    ["fr", "en"],
  ])("with the interface in %s it asks for lang=%s and saves a PDF download", async (language, lang) => {
    await i18n.changeLanguage(language);
    const backend = stubBackend({
      [`GET /projects/p1/mapping/destruction-certificate?lang=${lang}`]: () =>
        new Response("%PDF-1.5", { headers: { "Content-Type": "application/pdf" } }),
    });
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => {});
    useProjectStore.setState({ projects: [destroyedProject], currentProject: destroyedProject });
    render(<ComplianceSection />);
    await userEvent.click(screen.getByRole("button", { name: i18n.t("destroyMapping.certificate") }));
    await waitFor(() => expect(fakeToast.calls).toHaveLength(1));
    expect(backend.calls()).toEqual([`GET /projects/p1/mapping/destruction-certificate?lang=${lang}`]);
    expect((click.mock.contexts[0] as HTMLAnchorElement).download).toBe("A B_destruction-certificate.pdf");
    expect(toasts()).toEqual([`success: ${i18n.t("destroyMapping.certificateDownloaded")}`]);
    click.mockRestore();
  });

  it("after all data was deleted, an old certificate is reported gone", async () => {
    stubBackend({
      "GET /projects/p1/mapping/destruction-certificate?lang=en": () =>
        jsonResponse({ detail: "none", error_code: "DESTRUCTION_RECORD_NOT_FOUND" }, 404),
    });
    useProjectStore.setState({ projects: [destroyedProject], currentProject: destroyedProject });
    render(<ComplianceSection />);
    await userEvent.click(screen.getByRole("button", { name: "Destruction certificate (PDF)" }));
    await waitFor(() =>
      expect(toasts()).toEqual([
        "info: No destruction record exists. It was removed together with the processing log when all data was deleted.",
      ]),
    );
  });
});

describe("ComplianceSection", () => {
  it("draws nothing without a project", () => {
    const { container } = render(<ComplianceSection />);
    expect(container).toBeEmptyDOMElement();
  });

  it("reloads the project list when it appears, so the mapping's state is the stored one", () => {
    useProjectStore.setState({ projects: [project()], currentProject: project() });
    render(<ComplianceSection />);
    expect(loadProjects).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a mapping", project(), ["Destroy mapping"], "Save the decrypted mapping table as a JSON or CSV record for your files."],
    ["no mapping yet", project({ has_mapping: false }), [], "This project has no mapping to destroy."],
    [
      "a destroyed mapping",
      project({ has_mapping: false, mapping_destroyed_at: "2025-03-01T10:00:00Z" }),
      ["Destruction certificate (PDF)"],
      /was destroyed by choice on/,
    ],
    [
      "a new mapping after a destruction",
      project({ mapping_destroyed_at: "2025-03-01T10:00:00Z" }),
      ["Destroy mapping", /^Save the certificate for the destruction recorded on/],
      "Irreversibly deletes the mapping and converts the pseudonymization into true anonymization.",
    ],
  ] as const)("a project with %s", (_label, shown, buttons, text) => {
    useProjectStore.setState({ projects: [shown], currentProject: shown });
    render(<ComplianceSection />);
    for (const name of buttons) expect(screen.getByRole("button", { name })).toBeInTheDocument();
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.queryByRole("combobox")).toBeNull();
    expect(screen.getByRole("button", { name: "Export" }).hasAttribute("disabled")).toBe(!shown.has_mapping);
  });

  it("with several projects a select picks the shown one without changing the current project", async () => {
    const other = project({ id: "p2", name: "Other", has_mapping: false });
    useProjectStore.setState({ projects: [other, project()], currentProject: project() });
    render(<ComplianceSection />);
    expect(screen.getByRole("combobox")).toHaveTextContent("A B");
    await userEvent.click(screen.getByRole("combobox"));
    await userEvent.click(screen.getByRole("option", { name: "Other" }));
    expect(screen.getByText("This project has no mapping to destroy.")).toBeInTheDocument();
    expect(useProjectStore.getState().currentProject?.id).toBe("p1");
  });
});
