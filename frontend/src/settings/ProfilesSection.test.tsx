import { cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { Profile, Rule } from "../api";
import "../i18n/i18n";
import { PROFILE_PRESETS, useAnchoredProfileStore } from "../profiles/profiles";
import { useDetectionStore } from "../stores/detectionStore";
import { useSettingsStore } from "../stores/settingsStore";
import { apiPath } from "../test/fakeBackend";
import { fakeFetch, jsonResponse, type SeenRequest } from "../test/fakeFetch";
import { fakeToast } from "../test/fakeToast";
import { provideRadixPageApis } from "../test/radixInJsdom";
import { makeRule } from "../test/ruleRecords";
import { restoreWorkspaceStoresAfterEach } from "../test/workspaceStores";
import { ProfilesSection } from "./ProfilesSection";

vi.mock("sonner", async () => ({ toast: (await import("../test/fakeToast")).fakeToast.toast }));

beforeAll(provideRadixPageApis);
restoreWorkspaceStoresAfterEach();
const initialSettings = useSettingsStore.getState();
afterEach(() => {
  cleanup();
  fakeToast.reset();
  vi.restoreAllMocks();
  useAnchoredProfileStore.setState({ anchoredId: null });
  useSettingsStore.setState(initialSettings, true);
});

const legal = PROFILE_PRESETS[0]!;

const rule = (id: string, enabled: boolean) => makeRule(id, { enabled });

interface Defaults {
  default_pii_types: string[];
  default_threshold: string;
  detection_language: string;
  detection_depth: string;
}

/**
 * A backend that keeps settings, rules and profiles and applies profiles and
 * presets as the real one does.
 */
function profilesBackend(start: { rules?: Rule[]; profiles?: Profile[]; defaults?: Partial<Defaults> }) {
  const state = {
    rules: start.rules ?? [],
    profiles: start.profiles ?? [],
    defaults: { default_pii_types: ["PERSON"], default_threshold: "0.5", detection_language: "both", detection_depth: "thorough", ...start.defaults },
  };
  let nextId = 1;
  const body = (request: SeenRequest) => JSON.parse(String(request.body)) as Record<string, unknown>;
  const taken = (name: unknown, except = "") => state.profiles.some((p) => p.name === name && p.id !== except);
  const fake = fakeFetch((request) => {
    const path = apiPath(request);
    const route = `${request.method} ${path}`;
    const id = /^\/profiles\/([^/]+)/.exec(path)?.[1] ?? "";
    if (route === "GET /rules") return jsonResponse({ rules: state.rules });
    if (route === "GET /profiles") return jsonResponse({ profiles: state.profiles });
    if (route === "GET /settings") return jsonResponse(state.defaults);
    if (route === "POST /profiles") {
      if (taken(body(request).name)) return jsonResponse({ detail: "taken", error_code: "PROFILE_NAME_TAKEN" }, 409);
      const created = { ...body(request), id: `p${nextId++}` } as unknown as Profile;
      state.profiles.push(created);
      return jsonResponse(created);
    }
    if (route === "POST /profiles/apply-preset") {
      const b = body(request);
      state.defaults = { default_pii_types: b.pii_types as string[], default_threshold: String(b.threshold), detection_language: String(b.detection_language), detection_depth: String(b.detection_depth) };
      const disabled = state.rules.filter((r) => r.enabled).length;
      state.rules = state.rules.map((r) => ({ ...r, enabled: false }));
      return jsonResponse({ rules_disabled: disabled });
    }
    const profile = state.profiles.find((p) => p.id === id);
    if (!profile) return jsonResponse({ detail: "no route" }, 404);
    if (route === `POST /profiles/${id}/apply`) {
      state.defaults = { default_pii_types: profile.pii_types, default_threshold: String(profile.threshold), detection_language: profile.detection_language, detection_depth: profile.detection_depth };
      state.rules = state.rules.map((r) => ({ ...r, enabled: profile.rule_ids.includes(r.id) }));
      return jsonResponse({ missing_rule_ids: profile.rule_ids.filter((rid) => !state.rules.some((r) => r.id === rid)) });
    }
    if (route === `PATCH /profiles/${id}`) {
      if (taken(body(request).name, id)) return jsonResponse({ detail: "taken" }, 409);
      Object.assign(profile, body(request));
      return jsonResponse(profile);
    }
    if (route === `DELETE /profiles/${id}`) {
      state.profiles = state.profiles.filter((p) => p !== profile);
      return jsonResponse({ deleted: true });
    }
    return jsonResponse({ detail: "no route" }, 404);
  });
  vi.stubGlobal("fetch", fake.fetch);
  return { state, calls: () => fake.requests.map((r) => `${r.method} ${apiPath(r)}`) };
}

function profile(id: string, name: string, fields: Partial<Profile> = {}): Profile {
  return { id, name, pii_types: ["PERSON", "EMAIL"], threshold: 0.65, detection_language: "de", detection_depth: "fast", rule_ids: [], ...fields };
}

async function showSection() {
  await useSettingsStore.getState().loadSettings();
  render(<ProfilesSection />);
}

const select = () => screen.getByRole("combobox", { name: "Detection profiles" });
const toasts = () => fakeToast.calls.map((c) => `${c.kind}: ${c.text}`);

// Pointer moves over menu entries only highlight them; skipping them keeps the tests quick.
const user = userEvent.setup({ skipHover: true });

async function choose(option: string) {
  await user.click(select());
  await user.click(await screen.findByRole("option", { name: option }));
}

async function menuItem(name: RegExp | string) {
  await user.click(screen.getByRole("button", { name: "Profile actions" }));
  return screen.findByRole("menuitem", { name });
}

describe("ProfilesSection", () => {
  it("applying a profile whose rule was deleted reports the one missing rule and then shows it as modified", async () => {
    profilesBackend({
      rules: [rule("r1", false)],
      profiles: [profile("p1", "Arbeitsrecht", { rule_ids: ["r1", "gone"] })],
    });
    await showSection();
    await waitFor(() => expect(select()).toHaveTextContent("Custom"));
    await choose("Arbeitsrecht");
    await waitFor(() =>
      expect(toasts()).toEqual([
        'success: "Arbeitsrecht" applied.',
        "info: 1 rule in this profile no longer exists and was skipped.",
      ]),
    );
    await waitFor(() => expect(select()).toHaveTextContent("Arbeitsrecht · modified"));
    expect(useAnchoredProfileStore.getState().anchoredId).toBe("p1");
    expect(useDetectionStore.getState()).toMatchObject({ confidenceThreshold: 0.65, enabledTypes: ["PERSON", "EMAIL"] });
    expect(await menuItem('Update "Arbeitsrecht" with current settings')).not.toHaveAttribute("data-disabled");
  });

  it("applying a preset that switched rules off says how many and leaves nothing anchored", async () => {
    profilesBackend({ rules: [rule("r1", true), rule("r2", true), rule("r3", true)], profiles: [profile("p1", "Mine")] });
    useAnchoredProfileStore.setState({ anchoredId: "p1" });
    await showSection();
    await waitFor(() => expect(select()).toHaveTextContent("Mine · modified"));
    await choose("Legal");
    await waitFor(() =>
      expect(toasts()).toEqual(['success: "Legal" applied.', "info: 3 rule(s) switched off. Presets carry no rules."]),
    );
    await waitFor(() => expect(select()).toHaveTextContent("Legal"));
    expect(useAnchoredProfileStore.getState().anchoredId).toBeNull();
    expect(useDetectionStore.getState().enabledTypes).toEqual([...legal.piiTypes]);
    for (const name of [/^Update/, "Rename", "Delete"]) {
      expect(await menuItem(name)).toHaveAttribute("data-disabled");
      await user.keyboard("{Escape}");
    }
  });

  it("saves the current setup as a new profile; a taken name keeps the dialog open with it", async () => {
    const backend = profilesBackend({
      rules: [rule("r1", true), rule("r2", false)],
      profiles: [profile("p0", "Taken")],
      defaults: { default_pii_types: ["EMAIL", "PERSON"], default_threshold: "0.35", detection_language: "en", detection_depth: "fast" },
    });
    await showSection();
    await user.click(screen.getByRole("button", { name: "Save as new" }));
    const name = screen.getByLabelText<HTMLInputElement>("Name");
    expect(name).toHaveFocus();
    expect(name.maxLength).toBe(80);
    await user.type(name, "   ");
    expect(screen.getByRole("button", { name: "Save" })).toBeDisabled();
    await user.clear(name);
    await user.type(name, "Taken{Enter}");
    await waitFor(() => expect(toasts()).toEqual(["error: A profile with this name already exists."]));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(name.value).toBe("Taken");

    await user.clear(name);
    await user.type(name, " Kanzlei ");
    await user.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(toasts()).toContain('success: Saved as "Kanzlei".'));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(backend.state.profiles[1]).toMatchObject({
      name: "Kanzlei",
      pii_types: ["EMAIL", "PERSON"],
      threshold: 0.35,
      detection_language: "en",
      detection_depth: "fast",
      rule_ids: ["r1"],
    });
    expect(useAnchoredProfileStore.getState().anchoredId).toBe(backend.state.profiles[1]!.id);
    await waitFor(() => expect(select()).toHaveTextContent("Kanzlei"));
  });

  it("renames and deletes the anchored profile; delete asks first and says nothing after", async () => {
    const backend = profilesBackend({ profiles: [profile("p1", "Alt")] });
    useAnchoredProfileStore.setState({ anchoredId: "p1" });
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    await showSection();
    await waitFor(() => expect(select()).toHaveTextContent("Alt · modified"));
    await user.click(await menuItem("Rename"));
    const name = screen.getByLabelText<HTMLInputElement>("Name");
    expect(name.value).toBe("Alt");
    await user.clear(name);
    await user.type(name, "Neu{Enter}");
    await waitFor(() => expect(toasts()).toEqual(["success: Profile renamed."]));
    await waitFor(() => expect(select()).toHaveTextContent("Neu · modified"));

    await user.click(await menuItem("Delete"));
    expect(confirm).toHaveBeenCalledWith('Delete the profile "Neu"? Documents and rules are not affected.');
    await waitFor(() => expect(select()).toHaveTextContent("Custom"));
    expect(backend.state.profiles).toEqual([]);
    expect(toasts()).toEqual(["success: Profile renamed."]);
    expect(within(document.body).queryByRole("dialog")).toBeNull();
  });
});
