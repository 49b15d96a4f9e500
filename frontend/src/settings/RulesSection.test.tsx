import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { Rule, RuleImportError } from "../api";
import { pickExportPath, saveExport } from "../bridge/saveBridge";
import { RULES_UPDATED_EVENT } from "../domain/rulesUpdated";
import { i18n } from "../i18n/i18n";
import { stubBackend, type RouteAnswer } from "../test/fakeBackend";
import { jsonResponse } from "../test/fakeFetch";
import { fakeToast } from "../test/fakeToast";
import { provideRadixPageApis } from "../test/radixInJsdom";
import { makeRule } from "../test/ruleRecords";
import { restoreWorkspaceStoresAfterEach } from "../test/workspaceStores";
import { RulesSection } from "./RulesSection";

vi.mock("sonner", async () => ({ toast: (await import("../test/fakeToast")).fakeToast.toast }));
vi.mock("../bridge/saveBridge", async (original) => ({
  ...(await original<typeof import("../bridge/saveBridge")>()),
  pickExportPath: vi.fn(),
  saveExport: vi.fn(),
}));

beforeAll(provideRadixPageApis);
restoreWorkspaceStoresAfterEach();
afterEach(async () => {
  cleanup();
  fakeToast.reset();
  vi.mocked(pickExportPath).mockReset();
  vi.mocked(saveExport).mockReset();
  vi.restoreAllMocks();
  await i18n.changeLanguage("en");
});

const rule = makeRule;

/** A backend whose rule list is `rules` as it stands at each request, unless a route says otherwise. */
function backend(rules: Rule[], routes: Record<string, RouteAnswer> = {}) {
  return stubBackend({ "GET /rules": () => jsonResponse({ rules: [...rules] }), ...routes });
}

const toasts = () => fakeToast.calls.map((c) => `${c.kind}: ${c.text}`);
const rows = () => screen.queryAllByTestId("rule-row");
const importInput = () => screen.getByTestId<HTMLInputElement>("rules-import-input");
const csvFile = () => new File(["term\nAcme AG\n"], "rules.csv", { type: "text/csv" });

function chooseFile(file: File) {
  fireEvent.change(importInput(), { target: { files: [file] } });
}

describe("RulesSection list", () => {
  it("shows the empty text only once the first load has ended, even when it failed", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    let answer: ((response: Response) => void) | undefined;
    stubBackend({ "GET /rules": () => new Promise<Response>((resolve) => (answer = resolve)) });
    render(<RulesSection />);
    // The list is asked for once the section is painted.
    await waitFor(() => expect(answer).toBeDefined());
    expect(screen.queryByText("No rules yet.")).toBeNull();
    answer?.(jsonResponse({ detail: "down" }, 500));
    expect(await screen.findByText("No rules yet.")).toBeInTheDocument();
    expect(log).toHaveBeenCalledWith("rules load failed", expect.anything());
    expect(toasts()).toEqual([]);
    expect(screen.getByRole("button", { name: "Export CSV" })).toBeDisabled();
  });

  it.each<[string, Partial<Rule>, string[], string]>([
    ["a never-flag rule for any type", {}, ["Never flag"], "No hits yet"],
    ["a pattern for one type, case-sensitive, substring", { rule_type: "regex", pii_type: "EMAIL", case_sensitive: true, whole_word: false }, ["Never flag", "Pattern (RegEx)", "Email", "Aa", "Substring"], "No hits yet"],
    ["a custom type shows its name, not the PII type", { kind: "always_flag", label: "MANDANT", pii_type: "OTHER" }, ["Always flag", "[MANDANT]"], "No hits yet"],
    ["hits without a date", { hit_count: 3 }, ["Never flag"], "3 hits · last "],
  ])("%s", async (_name, fields, badges, hits) => {
    backend([rule("r1", fields)]);
    render(<RulesSection />);
    const row = await screen.findByTestId("rule-row");
    expect([...row.querySelectorAll(".tavrin-badge")].map((b) => b.textContent)).toEqual(badges);
    expect(within(row).getByText((_, element) => element?.tagName === "P" && element.textContent === hits)).toBeInTheDocument();
  });

  it("switches a rule when the backend answers and announces it; a failure keeps the switch", async () => {
    const events = vi.fn();
    window.addEventListener(RULES_UPDATED_EVENT, events);
    let refuse = false;
    const stored = [rule("r1")];
    backend(stored, {
      "PATCH /rules/r1": () => {
        if (refuse) return jsonResponse({ detail: "no" }, 500);
        stored[0] = rule("r1", { enabled: false });
        return jsonResponse(stored[0]);
      },
    });
    render(<RulesSection />);
    const toggle = await screen.findByRole("switch", { name: "Rule enabled" });
    await userEvent.click(toggle);
    await waitFor(() => expect(toggle).not.toBeChecked());
    expect(events).toHaveBeenCalled();
    refuse = true;
    await userEvent.click(toggle);
    await waitFor(() => expect(toasts()).toEqual(["error: Error"]));
    expect(toggle).not.toBeChecked();
    window.removeEventListener(RULES_UPDATED_EVENT, events);
  });

  it("deletes a rule only after the user confirms", async () => {
    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    const stored = [rule("r1", { term: "Kanzlei Weber" })];
    const api = backend(stored, {
      "DELETE /rules/r1": () => {
        stored.pop();
        return jsonResponse({ deleted: true });
      },
    });
    render(<RulesSection />);
    const remove = await screen.findByRole("button", { name: "Delete" });
    await userEvent.click(remove);
    expect(confirm).toHaveBeenCalledWith(
      'Delete the rule for "Kanzlei Weber"? Already reviewed documents keep their decisions.',
    );
    expect(api.calls()).not.toContain("DELETE /rules/r1");
    await userEvent.click(remove);
    await waitFor(() => expect(toasts()).toEqual(["success: Rule deleted."]));
    expect(rows()).toHaveLength(0);
  });
});

describe("RulesSection CSV", () => {
  it.each([
    ["en", "lang=en"],
    ["de-AT", "lang=de"],
  ])("exports in the interface's language (%s): the place first, then the file", async (language, query) => {
    await i18n.changeLanguage(language);
    vi.mocked(pickExportPath).mockResolvedValue({ kind: "browser", filename: "tavrin_rules.csv" });
    vi.mocked(saveExport).mockResolvedValue({ saved: true, path: null });
    const api = backend([rule("r1")], { [`GET /rules/export?${query}`]: () => new Response("term\n") });
    render(<RulesSection />);
    await screen.findByTestId("rule-row");
    await userEvent.click(screen.getByRole("button", { name: i18n.t("settings.rules.export") }));
    await waitFor(() => expect(toasts()).toEqual([`success: ${i18n.t("settings.rules.exported")}`]));
    expect(pickExportPath).toHaveBeenCalledWith("tavrin_rules.csv");
    expect(api.calls()).toContain(`GET /rules/export?${query}`);
  });

  it("a cancelled save dialog fetches no CSV and says nothing", async () => {
    vi.mocked(pickExportPath).mockResolvedValue(null);
    const api = backend([rule("r1")]);
    render(<RulesSection />);
    await screen.findByTestId("rule-row");
    await userEvent.click(screen.getByRole("button", { name: "Export CSV" }));
    await waitFor(() => expect(pickExportPath).toHaveBeenCalled());
    expect(api.calls().filter((c) => c.startsWith("GET /rules/export"))).toEqual([]);
    expect(saveExport).not.toHaveBeenCalled();
    expect(toasts()).toEqual([]);
  });

  it("imports the same file twice when it is chosen twice, reloads and announces each time", async () => {
    const events = vi.fn();
    window.addEventListener(RULES_UPDATED_EVENT, events);
    const api = backend([], { "POST /rules/import": () => jsonResponse({ imported: 1, skipped: 2, errors: [] }) });
    render(<RulesSection />);
    await screen.findByText("No rules yet.");
    const file = csvFile();
    chooseFile(file);
    expect(importInput().value).toBe("");
    await waitFor(() => expect(toasts()).toHaveLength(1));
    chooseFile(file);
    await waitFor(() => expect(toasts()).toHaveLength(2));
    expect(toasts()).toEqual(Array(2).fill("success: 1 imported, 2 skipped (already present)."));
    expect(api.calls().filter((c) => c === "POST /rules/import")).toHaveLength(2);
    expect(events).toHaveBeenCalledTimes(2);
    window.removeEventListener(RULES_UPDATED_EVENT, events);
  });

  it("lists the first 5 of 7 row errors; an error of the whole file reads alone; an unknown key shows itself", async () => {
    const errors: RuleImportError[] = [
      { row: 0, reason_key: "too_many_rows" },
      { row: 3, reason_key: "bad_kind" },
      { row: 4, reason_key: "label_reserved" },
      { row: 5, reason_key: "no_such_reason" },
      { row: 6, reason_key: "bad_bool" },
      { row: 7, reason_key: "empty_term" },
      { row: 8, reason_key: "empty_term" },
    ];
    backend([], { "POST /rules/import": () => jsonResponse({ imported: 2, skipped: 1, errors }) });
    render(<RulesSection />);
    await screen.findByText("No rules yet.");
    chooseFile(csvFile());
    await waitFor(() => expect(fakeToast.calls).toHaveLength(1));
    const [notice] = fakeToast.calls;
    expect(notice).toMatchObject({
      kind: "warning",
      text: "2 imported, 1 skipped, 7 rows with problems.",
      options: { duration: 10000 },
    });
    expect(notice!.options.description!.split("\n")).toEqual([
      "row limit (1000) exceeded, remaining rows skipped",
      "Row 3: unknown rule type",
      "Row 4: Type name is reserved",
      "Row 5: no_such_reason",
      "Row 6: invalid true/false value",
    ]);
  });

  it.each([
    ["RULE_IMPORT_TOO_LARGE", 413, "The CSV exceeds the 1 MB import limit."],
    ["VALIDATION_ERROR", 422, "Error"],
  ])("a refused import (%s) says why and frees the buttons", async (code, status, text) => {
    backend([], { "POST /rules/import": () => jsonResponse({ detail: "no", error_code: code }, status) });
    render(<RulesSection />);
    await screen.findByText("No rules yet.");
    chooseFile(csvFile());
    await waitFor(() => expect(toasts()).toEqual([`error: ${text}`]));
    expect(screen.getByRole("button", { name: "Import CSV" })).toBeEnabled();
  });
});
