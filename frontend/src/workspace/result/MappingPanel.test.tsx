import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { MappingEntry } from "../../api";
import { pickExportPath, saveExport } from "../../bridge/saveBridge";
import { i18n } from "../../i18n/i18n";
import { useEntityLabelStore } from "../../stores/entityLabelStore";
import { stubBackend } from "../../test/fakeBackend";
import { jsonResponse } from "../../test/fakeFetch";
import { fakeToast } from "../../test/fakeToast";
import { restoreWorkspaceStoresAfterEach } from "../../test/workspaceStores";
import { useAnonymizationStore } from "../../stores/anonymizationStore";
import { MappingPanel } from "./MappingPanel";

vi.mock("sonner", async () => ({ toast: (await import("../../test/fakeToast")).fakeToast.toast }));
vi.mock("../../bridge/saveBridge", async (original) => ({
  ...(await original<typeof import("../../bridge/saveBridge")>()),
  pickExportPath: vi.fn(),
  saveExport: vi.fn(),
}));

restoreWorkspaceStoresAfterEach();
const initialLabels = useEntityLabelStore.getState();
afterEach(async () => {
  cleanup();
  fakeToast.reset();
  vi.mocked(pickExportPath).mockReset();
  vi.mocked(saveExport).mockReset();
  useEntityLabelStore.setState(initialLabels, true);
  await i18n.changeLanguage("en");
});

const MAPPING: MappingEntry[] = [
  { placeholder: "[PERSON_1]", original_text: "Anna Schmidt", pii_type: "PERSON", occurrences: 4, label: null, superseded_by: "[MANDANT_1]" },
  { placeholder: "[MANDANT_1]", original_text: "Anna Schmidt", pii_type: "PERSON", occurrences: 1, label: "MANDANT", superseded_by: null },
  { placeholder: "[EMAIL_1]", original_text: "anna@example.org", pii_type: "EMAIL", occurrences: 1, label: null, superseded_by: null },
];

function show(mapping = MAPPING, routes: Parameters<typeof stubBackend>[0] = {}) {
  useAnonymizationStore.setState({ projectId: "p1" });
  const api = stubBackend({
    "GET /projects/p1/entity-labels": () => jsonResponse({ overrides: [], limit: 200 }),
    ...routes,
  });
  render(<MappingPanel mapping={mapping} stats={{ total_replacements: 6, unique_entities: 2, pii_types_found: ["PERSON", "EMAIL"] }} />);
  return api;
}

const row = (placeholder: string) => screen.getAllByTestId("mapping-row").find((r) => r.dataset.placeholder === placeholder)!;

describe("MappingPanel", () => {
  it("shows counts, groups, occurrence counts and the superseded placeholder", async () => {
    const api = show();
    await waitFor(() => expect(api.calls()).toEqual(["GET /projects/p1/entity-labels"]));
    const panel = screen.getByTestId("mapping-panel");
    expect(panel).toHaveTextContent("3 entries");
    expect(panel).toHaveTextContent("6 replacements · 2 types");
    expect(screen.getAllByTestId("mapping-group").map((g) => g.dataset.group)).toEqual(["PERSON", "MANDANT", "EMAIL"]);
    expect(row("[PERSON_1]")).toHaveTextContent("(4x)");
    expect(row("[EMAIL_1]")).not.toHaveTextContent("x)");
    expect(within(row("[PERSON_1]")).getByTitle("Now minted as [MANDANT_1]")).toHaveTextContent("→ [MANDANT_1]");
  });

  it("renames with the trimmed label in the capitals the field shows, then notes that it applies on the next run", async () => {
    const api = show(MAPPING, {
      "PUT /projects/p1/entity-labels": () => jsonResponse({ id: "o1", pii_type: "EMAIL", surface: "anna@example.org", label: "KUNDE_A" }),
    });
    await act(async () => {});
    fireEvent.click(within(row("[EMAIL_1]")).getByRole("button", { name: "Rename the placeholder for anna@example.org" }));
    const field = screen.getByRole("textbox", { name: "New placeholder label for anna@example.org" });
    expect(field).toHaveFocus();
    expect(field).toHaveAttribute("maxLength", "24");
    const save = screen.getByRole("button", { name: "Save" });
    fireEvent.change(field, { target: { value: "   " } });
    expect(save).toBeDisabled();
    fireEvent.change(field, { target: { value: "  kunde_a " } });
    fireEvent.submit(field.closest("form")!);
    await waitFor(() => expect(screen.queryByRole("textbox")).toBeNull());
    const put = api.requests.find((r) => r.method === "PUT")!;
    expect(JSON.parse(String(put.body))).toEqual({ pii_type: "EMAIL", surface: "anna@example.org", label: "KUNDE_A" });
    expect(fakeToast.calls[0]).toMatchObject({ kind: "success", text: "Placeholder label saved.", options: { description: expect.stringContaining("Applies when") } });
    expect(screen.getByTestId("mapping-rename-pending")).toHaveTextContent("Renamed labels apply when you anonymize again.");
    // The row now has an override, so it can go back to the default label.
    expect(within(row("[EMAIL_1]")).getByRole("button", { name: "Use the default placeholder label for anna@example.org again" })).toBeEnabled();
  });

  it("a refused rename keeps the form open with its text and shows why", async () => {
    show(MAPPING, {
      "PUT /projects/p1/entity-labels": () => jsonResponse({ detail: "label_reserved", error_code: "ENTITY_LABEL_INVALID" }, 422),
    });
    await act(async () => {});
    fireEvent.click(within(row("[EMAIL_1]")).getByRole("button", { name: /Rename/ }));
    const field = screen.getByRole("textbox");
    fireEvent.change(field, { target: { value: "email" } });
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.submit(field.closest("form")!);
    await waitFor(() => expect(fakeToast.calls.map((c) => c.text)).toEqual(["That label is a built-in type name — choose a different one."]));
    expect(screen.getByRole("textbox")).toHaveValue("email");
    expect(useEntityLabelStore.getState().pendingReanonymize).toBe(false);
    fireEvent.keyDown(screen.getByRole("textbox"), { key: "Escape" });
    expect(screen.queryByRole("textbox")).toBeNull();
  });

  it("starts the field with the row's override or its label", async () => {
    show(MAPPING, {
      "GET /projects/p1/entity-labels": () =>
        jsonResponse({ overrides: [{ id: "o1", pii_type: "EMAIL", surface: "ANNA@example.org ", label: "KONTAKT" }], limit: 200 }),
    });
    await waitFor(() => expect(useEntityLabelStore.getState().overrides).toHaveLength(1));
    fireEvent.click(within(row("[EMAIL_1]")).getByRole("button", { name: /Rename/ }));
    expect(screen.getByRole("textbox")).toHaveValue("KONTAKT");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.click(within(row("[MANDANT_1]")).getByRole("button", { name: /Rename/ }));
    expect(screen.getByRole("textbox")).toHaveValue("MANDANT");
  });

  it("shows the empty text for an empty mapping and disables its export", async () => {
    show([]);
    await act(async () => {});
    expect(screen.getByText("No mappings generated yet.")).toBeInTheDocument();
    expect(screen.getByTestId("mapping-export")).toBeDisabled();
  });
});

describe("MappingExportButton", () => {
  async function chooseFormat(name: string) {
    const trigger = screen.getByTestId("mapping-export");
    fireEvent.keyDown(trigger, { key: "Enter" });
    fireEvent.click(await screen.findByRole("menuitem", { name }));
  }

  it("asks where to save first and exports in the interface language", async () => {
    vi.mocked(pickExportPath).mockResolvedValue({ kind: "browser", filename: "p1_mapping.csv" });
    vi.mocked(saveExport).mockResolvedValue({ saved: true, path: null });
    await i18n.changeLanguage("de");
    const api = show(MAPPING, { "GET /projects/p1/mapping/export?format=csv&lang=de": () => new Response("a;b") });
    await act(async () => {});
    await chooseFormat("CSV (Excel)");
    await waitFor(() => expect(saveExport).toHaveBeenCalled());
    expect(pickExportPath).toHaveBeenCalledWith("p1_mapping.csv");
    expect(api.calls()).toContain("GET /projects/p1/mapping/export?format=csv&lang=de");
    expect(fakeToast.calls.map((c) => c.text)).toEqual([i18n.t("exportMapping.downloaded", { format: "CSV" })]);
    await waitFor(() => expect(screen.getByTestId("mapping-export")).toBeEnabled());
  });

  it("a cancelled save dialog asks nothing of the backend; a missing mapping is reported after the dialog", async () => {
    vi.mocked(pickExportPath).mockResolvedValueOnce(null);
    const api = show(MAPPING, {
      "GET /projects/p1/mapping/export?format=json&lang=en": () => jsonResponse({ detail: "none", error_code: "MAPPING_NOT_FOUND" }, 404),
    });
    await act(async () => {});
    await chooseFormat("JSON");
    await waitFor(() => expect(pickExportPath).toHaveBeenCalledTimes(1));
    await act(async () => {});
    expect(api.calls().filter((c) => c.includes("/mapping/export"))).toEqual([]);

    vi.mocked(pickExportPath).mockResolvedValueOnce({ kind: "browser", filename: "p1_mapping.json" });
    await chooseFormat("JSON");
    await waitFor(() => expect(fakeToast.calls.map((c) => `${c.kind}: ${c.text}`)).toEqual(["info: No mapping exists for this project yet."]));
    expect(saveExport).not.toHaveBeenCalled();
    await waitFor(() => expect(screen.getByTestId("mapping-export")).toBeEnabled());
  });
});
