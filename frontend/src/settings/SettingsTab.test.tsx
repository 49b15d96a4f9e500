import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { i18n } from "../i18n/i18n";
import { useSettingsStore } from "../stores/settingsStore";
import { useUIStore } from "../stores/uiStore";
import { THEME_STORAGE_KEY } from "../theme/theme";
import { useThemeStore } from "../theme/themeStore";
import { useTourStore } from "../tour/tourStore";
import { stubBackend } from "../test/fakeBackend";
import { jsonBody, jsonResponse } from "../test/fakeFetch";
import { installFakeHost, refuse, type FakeHost } from "../test/fakeHost";
import { fakeToast } from "../test/fakeToast";
import { provideRadixPageApis } from "../test/radixInJsdom";
import { CHANGELOG } from "./changelog";
import SettingsTab from "./SettingsTab";

vi.mock("sonner", async () => ({ toast: (await import("../test/fakeToast")).fakeToast.toast }));

const settingsInitial = useSettingsStore.getState();
const uiInitial = useUIStore.getState();
const themeInitial = useThemeStore.getState();
const tourInitial = useTourStore.getState();
let host: FakeHost | null = null;

beforeAll(provideRadixPageApis);

afterEach(async () => {
  cleanup();
  useSettingsStore.setState(settingsInitial, true);
  useUIStore.setState(uiInitial, true);
  useThemeStore.setState(themeInitial, true);
  useTourStore.setState(tourInitial, true);
  host?.remove();
  host = null;
  fakeToast.reset();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  localStorage.clear();
  document.documentElement.classList.remove("dark");
  await i18n.changeLanguage("en");
});

/** A settings route that merges every PUT into its record; `refuse` makes PUTs fail. */
function settingsBackend({ refusePut = false } = {}) {
  let record: Record<string, unknown> = { ui_language: "en", crash_reporting_available: false };
  return stubBackend({
    "GET /models/status": () => jsonResponse({ models: {}, total_download_mb: 0 }),
    "PUT /settings": (request) => {
      if (refusePut) return jsonResponse({ detail: "no" }, 500);
      record = { ...record, ...(jsonBody(request) as object) };
      return jsonResponse(record);
    },
  });
}

function showTab({ loaded = true } = {}) {
  useSettingsStore.setState({ isLoaded: loaded });
  return render(<SettingsTab />);
}

const navButton = (name: string) => within(screen.getByRole("navigation", { name: "Settings" })).getByRole("button", { name });
const activeGroup = () => screen.getByRole("button", { current: true });

async function choose(selectName: string, optionName: string) {
  await userEvent.click(screen.getByRole("combobox", { name: selectName }));
  await userEvent.click(await screen.findByRole("option", { name: optionName }));
}

describe("frame", () => {
  it("shows only the loading text until the settings are loaded", () => {
    settingsBackend();
    showTab({ loaded: false });
    expect(screen.getByText("Loading...")).toBeInTheDocument();
    expect(screen.queryByRole("navigation")).not.toBeInTheDocument();
    act(() => useSettingsStore.setState({ isLoaded: true }));
    expect(screen.getByRole("heading", { level: 2, name: "Settings" })).toBeInTheDocument();
    expect(activeGroup()).toHaveTextContent("General");
  });

  it("offers the three groups in order and shows only the chosen one", async () => {
    settingsBackend();
    showTab();
    const buttons = within(screen.getByRole("navigation", { name: "Settings" })).getAllByRole("button");
    expect(buttons.map((b) => b.textContent)).toEqual(["General", "Detection", "Data & Privacy"]);
    await userEvent.click(navButton("Detection"));
    expect(activeGroup()).toHaveTextContent("Detection");
    expect(screen.getByRole("heading", { name: "Detection Depth" })).toBeInTheDocument();
    expect(screen.queryByRole("heading", { name: "Language" })).not.toBeInTheDocument();
  });

  it.each([
    ["before the tab is created", "before"],
    ["while the tab still loads", "loading"],
    ["while the tab is shown", "shown"],
  ])("a group request made %s is taken once", async (_label, when) => {
    settingsBackend();
    if (when === "before") useUIStore.getState().setSettingsGroup("detection");
    const view = showTab({ loaded: when !== "loading" });
    if (when !== "before") act(() => useUIStore.getState().setSettingsGroup("detection"));
    expect(useUIStore.getState().settingsGroup).toBeNull();
    if (when === "loading") act(() => useSettingsStore.setState({ isLoaded: true }));
    expect(activeGroup()).toHaveTextContent("Detection");

    // Opened again without a request, the tab starts on General.
    view.unmount();
    showTab();
    expect(activeGroup()).toHaveTextContent("General");
  });

  it("the privacy group holds the assistant integration only inside the host", async () => {
    settingsBackend();
    showTab();
    await userEvent.click(navButton("Data & Privacy"));
    expect(screen.getByRole("heading", { name: "Move to a new machine" })).toBeInTheDocument();
    expect(screen.queryByRole("heading", { name: "AI integrations" })).not.toBeInTheDocument();
    expect(screen.queryByRole("heading", { name: "Crash reports" })).not.toBeInTheDocument();
    cleanup();

    host = installFakeHost({ get_integration_status: { enabled: false, running: false } });
    useSettingsStore.setState({ crashReportingAvailable: true });
    showTab();
    await userEvent.click(navButton("Data & Privacy"));
    expect(screen.getByRole("heading", { name: "AI integrations" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Crash reports" })).toBeInTheDocument();
  });
});

describe("general group", () => {
  it.each([
    ["", () => {}],
    [", also when the browser storage refuses its copy", () => {
      vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
        throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
      });
    }],
  ])("a chosen language is saved, switches the interface and says so%s", async (_label, breakStorage) => {
    const backend = settingsBackend();
    breakStorage();
    showTab();
    await choose("Language", "Deutsch");
    await waitFor(() => expect(fakeToast.calls).toHaveLength(1));
    expect(backend.requests.filter((r) => r.method === "PUT").map(jsonBody)).toEqual([{ ui_language: "de" }]);
    expect(fakeToast.calls[0]).toMatchObject({ kind: "success", text: "Einstellungen gespeichert" });
    expect(screen.getByRole("combobox", { name: "Sprache" })).toHaveTextContent("Deutsch");
  });

  it("a failed language save shows the failure and keeps the select on the stored language", async () => {
    settingsBackend({ refusePut: true });
    showTab();
    await choose("Language", "Deutsch");
    await waitFor(() => expect(fakeToast.calls).toHaveLength(1));
    expect(fakeToast.calls[0]).toMatchObject({ kind: "error", text: "Couldn't save settings. Please try again." });
    expect(screen.getByRole("combobox", { name: "Language" })).toHaveTextContent("English");
  });

  it.each([
    ["general", "Language", "English"],
    ["general", "Appearance", "System"],
    ["detection", "Compute Profile", "Auto-detect"],
  ])("choosing the selected option of %s / %s sends nothing", async (group, select, option) => {
    const backend = settingsBackend();
    useUIStore.getState().setSettingsGroup(group);
    showTab();
    await choose(select, option);
    expect(backend.requests.filter((r) => r.method === "PUT")).toEqual([]);
    expect(fakeToast.calls).toEqual([]);
  });

  it("the appearance changes the page at once, without a request or a toast", async () => {
    const backend = settingsBackend();
    showTab();
    await choose("Appearance", "Dark");
    expect(document.documentElement).toHaveClass("dark");
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe("dark");
    expect(backend.requests.filter((r) => r.method === "PUT")).toEqual([]);
    expect(fakeToast.calls).toEqual([]);
  });

  it.each([
    ["en", ["https://tavrin.app/en/terms", "https://tavrin.app/en/privacy", "https://tavrin.app/en/impressum"]],
    ["de", ["https://tavrin.app/de/agb", "https://tavrin.app/de/datenschutz", "https://tavrin.app/de/impressum"]],
  ])("in %s the legal links open the pages of that language", async (language, addresses) => {
    settingsBackend();
    await i18n.changeLanguage(language);
    const opened = vi.spyOn(window, "open").mockReturnValue(null);
    showTab();
    for (const key of ["settings.legalTerms", "settings.legalPrivacy", "settings.legalImprint"] as const) {
      await userEvent.click(screen.getByRole("button", { name: i18n.t(key) }));
    }
    expect(opened.mock.calls.map(([address]) => address)).toEqual(addresses);
  });

  it("support, tour and version", async () => {
    settingsBackend();
    const start = vi.fn();
    useTourStore.setState({ start });
    const opened = vi.spyOn(window, "open").mockReturnValue(null);
    showTab();
    expect(await screen.findByText("Version 1.0.8")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Contact Support" }));
    expect(opened).toHaveBeenCalledWith("mailto:support@tavrin.app", "_blank", "noopener,noreferrer");
    await userEvent.click(screen.getByRole("button", { name: "Guided tour" }));
    expect(start).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("button", { name: "Open Logs Folder" })).not.toBeInTheDocument();
    expect(screen.queryByText(/Optional crash reports/)).not.toBeInTheDocument();
  });

  it.each([
    ["opens the folder quietly", null, []],
    ["names the folder when the host cannot open it", refuse("no file manager"), ["Logs are in ~/.tavrin/logs"]],
  ])("in the host the logs button %s", async (_label, answer, toasts) => {
    settingsBackend();
    host = installFakeHost({ open_logs_directory: answer, "plugin:app|version": "1.0.8" });
    showTab();
    await userEvent.click(screen.getByRole("button", { name: "Open Logs Folder" }));
    await waitFor(() => expect(host!.commands()).toContain("open_logs_directory"));
    await waitFor(() => expect(fakeToast.calls.map((c) => c.text)).toEqual(toasts));
    if (toasts.length > 0) expect(fakeToast.calls[0]!.kind).toBe("info");
  });

  it.each([
    ["opens the mail quietly", null, []],
    ["shows the address when no program takes it", refuse("external URL could not be opened"), ["error: No mail app could be opened. Write to us at support@tavrin.app."]],
  ])("in the host Contact Support %s", async (_label, answer, toasts) => {
    settingsBackend();
    host = installFakeHost({ open_external_url: answer, write_clipboard_text: null, "plugin:app|version": "1.0.8" });
    const opened = vi.spyOn(window, "open").mockReturnValue(null);
    showTab();
    await userEvent.click(screen.getByRole("button", { name: "Contact Support" }));
    await waitFor(() => expect(host!.calls.filter((c) => c.command === "open_external_url").map((c) => c.args)).toEqual([{ url: "mailto:support@tavrin.app" }]));
    await waitFor(() => expect(fakeToast.calls.map((c) => `${c.kind}: ${c.text}`)).toEqual(toasts));
    expect(opened).not.toHaveBeenCalled();
    if (toasts.length === 0) return;
    const copy = fakeToast.calls[0]!.options.action!;
    expect(copy.label).toBe("Copy address");
    copy.onClick();
    await waitFor(() => expect(host!.calls.filter((c) => c.command === "write_clipboard_text").map((c) => c.args)).toEqual([{ text: "support@tavrin.app" }]));
    await waitFor(() => expect(fakeToast.calls.at(-1)).toMatchObject({ kind: "success", text: "Copied to clipboard" }));
  });

  it("notes the crash reports where they are available", () => {
    settingsBackend();
    useSettingsStore.setState({ crashReportingAvailable: true });
    showTab();
    expect(screen.getByText(/Optional crash reports \(off by default\)/)).toBeInTheDocument();
  });
});

describe("what's new", () => {
  it.each([
    ["en", "en"],
    ["de", "de"],
    ["de-AT", "de"],
  ] as const)("in %s lists every entry, newest first, with the %s lines", async (language, lines) => {
    settingsBackend();
    await i18n.changeLanguage(language);
    showTab();
    await userEvent.click(screen.getByRole("button", { name: i18n.t("settings.whatsNew") }));
    const dialog = await screen.findByRole("dialog");
    const entries = within(dialog).getAllByTestId("changelog-entry");
    expect(entries).toHaveLength(CHANGELOG.length);
    entries.forEach((entry, index) => {
      const expected = CHANGELOG[index]!;
      const heading = i18n.t("settings.version", { version: expected.version });
      expect(entry.querySelector("p")).toHaveTextContent(expected.date ? `${heading}${expected.date}` : heading);
      expect(within(entry).getAllByRole("listitem").map((item) => item.textContent)).toEqual(expected[lines]);
    });
    await userEvent.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
  });
});
