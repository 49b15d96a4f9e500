import type { Profile } from "../api";
import { ALL_PII_TYPES } from "../domain/piiTypes";
import { RULES_UPDATED_EVENT } from "../domain/rulesUpdated";
import { i18n } from "../i18n/i18n";
import { useDetectionStore } from "../stores/detectionStore";
import { useSettingsStore } from "../stores/settingsStore";
import { jsonResponse } from "../test/fakeFetch";
import { stubBackend } from "../test/fakeBackend";
import { restoreWorkspaceStoresAfterEach } from "../test/workspaceStores";
import {
  applyPresetProfile,
  applyProfile,
  CUSTOM_PROFILE_VALUE,
  matchProfileSelection,
  PROFILE_PRESETS,
  profileSelectionText,
  type DetectionSetup,
  type ProfileSelection,
} from "./profiles";

restoreWorkspaceStoresAfterEach();

const legal = PROFILE_PRESETS[0]!;
const medical = PROFILE_PRESETS[1]!;

function profile(id: string, fields: Partial<Profile> = {}): Profile {
  return {
    id,
    name: `Profile ${id}`,
    pii_types: ["PERSON", "EMAIL"],
    threshold: 0.6,
    detection_language: "de",
    detection_depth: "fast",
    rule_ids: ["r1"],
    ...fields,
  };
}

const own: DetectionSetup = { piiTypes: ["EMAIL", "PERSON"], threshold: 0.6 + 1e-10, language: "de", depth: "fast", enabledRuleIds: ["r1"] };
const legalSetup: DetectionSetup = { piiTypes: [...legal.piiTypes].reverse(), threshold: 0.5, language: "both", depth: "thorough", enabledRuleIds: [] };

describe("matchProfileSelection", () => {
  it.each<[string, DetectionSetup, Profile[], string | null, Partial<ReturnType<typeof matchProfileSelection>>]>([
    ["own profile, types in any order, threshold within 1e-9", own, [profile("a")], null, { value: "a", label: "Profile a", drifted: false }],
    ["the first of two identical profiles", own, [profile("a"), profile("b")], "b", { value: "a", label: "Profile a", drifted: false }],
    ["a profile wins over a preset with the same values", legalSetup, [profile("p", { pii_types: [...legal.piiTypes], threshold: 0.5, detection_language: "both", detection_depth: "thorough", rule_ids: [] })], null, { value: "p" }],
    ["a preset", legalSetup, [], null, { value: "preset:legal", label: "", matchedPreset: legal }],
    ["no preset while a rule is enabled", { ...legalSetup, enabledRuleIds: ["r9"] }, [], null, { value: CUSTOM_PROFILE_VALUE, label: "Custom", matchedPreset: null }],
    ["a preset with one type more does not match", { ...legalSetup, piiTypes: [...legal.piiTypes, "SSN"] }, [], null, { value: CUSTOM_PROFILE_VALUE }],
    ["same length, other member", { ...legalSetup, piiTypes: [...medical.piiTypes.slice(1), "VIN"] }, [], null, { value: CUSTOM_PROFILE_VALUE }],
    ["threshold 0.5000000001 matches 0.5", { ...legalSetup, threshold: 0.5000000001 }, [], null, { value: "preset:legal" }],
    ["threshold off by 1e-8", { ...legalSetup, threshold: 0.5 + 1e-8 }, [], null, { value: CUSTOM_PROFILE_VALUE }],
    ["threshold 0.55 does not match 0.5", { ...legalSetup, threshold: 0.55 }, [], null, { value: CUSTOM_PROFILE_VALUE }],
    ["other language", { ...legalSetup, language: "de" }, [], null, { value: CUSTOM_PROFILE_VALUE }],
    ["other rules than the profile", { ...own, enabledRuleIds: ["r2"] }, [profile("a")], null, { value: CUSTOM_PROFILE_VALUE, matchedProfile: null }],
    ["anchored profile, drifted", { ...own, threshold: 0.9 }, [profile("a")], "a", { value: "a", label: "Profile a", drifted: true }],
    ["anchored preset match is not drifted", legalSetup, [profile("a")], "a", { value: "preset:legal", drifted: false }],
    ["an anchored id that is not listed", { ...own, threshold: 0.9 }, [profile("a")], "gone", { value: CUSTOM_PROFILE_VALUE, anchored: null, drifted: false }],
  ])("%s", (_name, setup, profiles, anchoredId, expected) => {
    expect(matchProfileSelection(setup, profiles, anchoredId, "Custom")).toMatchObject(expected);
  });

  it("reports the preset beside a matched profile", () => {
    const same = profile("p", { pii_types: [...legal.piiTypes], threshold: 0.5, detection_language: "both", detection_depth: "thorough", rule_ids: [] });
    const selection = matchProfileSelection(legalSetup, [same], null, "Custom");
    expect(selection.matchedProfile).toBe(same);
    expect(selection.matchedPreset).toBe(legal);
  });

  it.each<[string, Partial<ProfileSelection>, string]>([
    ["a preset by its name", { value: "preset:hr", label: "" }, "HR"],
    ["no match", { value: CUSTOM_PROFILE_VALUE, label: "Custom" }, "Custom"],
    ["a matched profile", { value: "a", label: "Profile a", drifted: false }, "Profile a"],
    ["a drifted anchored profile is marked modified", { value: "a", label: "Profile a", drifted: true }, "Profile a · modified"],
  ])("shows %s", (_name, selection, expected) => {
    const full: ProfileSelection = { value: "", label: "", anchored: null, matchedProfile: null, matchedPreset: null, drifted: false, ...selection };
    expect(profileSelectionText(full, i18n.getFixedT("en"))).toBe(expected);
  });

  it("holds the four presets in order, all 0.5 / both / thorough", () => {
    expect(PROFILE_PRESETS.map((p) => [p.id, p.piiTypes.length])).toEqual([["legal", 19], ["medical", 10], ["hr", 14], ["financial", 15]]);
    for (const p of PROFILE_PRESETS) {
      expect([p.threshold, p.language, p.depth]).toEqual([0.5, "both", "thorough"]);
      expect(p.piiTypes.every((t) => (ALL_PII_TYPES as readonly string[]).includes(t))).toBe(true);
    }
  });
});

describe("applying", () => {
  it("a preset: request, settings re-read, review filters, then the event", async () => {
    const seen: string[] = [];
    const listener = () => seen.push(`event ${useDetectionStore.getState().confidenceThreshold}`);
    window.addEventListener(RULES_UPDATED_EVENT, listener);
    useDetectionStore.setState({ confidenceThreshold: 0.9, enabledTypes: ["PERSON"] });
    const backend = stubBackend({
      "POST /profiles/apply-preset": () => jsonResponse({ rules_disabled: 2 }),
      "GET /settings": () => jsonResponse({ default_threshold: "0.8" }),
    });
    await expect(applyPresetProfile(medical)).resolves.toEqual({ rules_disabled: 2 });
    window.removeEventListener(RULES_UPDATED_EVENT, listener);
    expect(backend.calls()).toEqual(["POST /profiles/apply-preset", "GET /settings"]);
    expect(JSON.parse(String(backend.requests[0]!.body))).toEqual({
      pii_types: [...medical.piiTypes],
      threshold: 0.5,
      detection_language: "both",
      detection_depth: "thorough",
    });
    expect(useDetectionStore.getState().confidenceThreshold).toBe(0.5);
    expect(useDetectionStore.getState().enabledTypes).toEqual([...medical.piiTypes]);
    expect(seen).toEqual(["event 0.5"]);
  });

  it("a failed request changes nothing and sends no event", async () => {
    const listener = vi.fn();
    window.addEventListener(RULES_UPDATED_EVENT, listener);
    const load = vi.spyOn(useSettingsStore.getState(), "loadSettings");
    useDetectionStore.setState({ confidenceThreshold: 0.9, enabledTypes: ["PERSON"] });
    stubBackend({ "POST /profiles/a/apply": () => jsonResponse({ detail: "gone" }, 404) });
    await expect(applyProfile(profile("a"))).rejects.toMatchObject({ status: 404 });
    window.removeEventListener(RULES_UPDATED_EVENT, listener);
    expect(listener).not.toHaveBeenCalled();
    expect(load).not.toHaveBeenCalled();
    expect(useDetectionStore.getState()).toMatchObject({ confidenceThreshold: 0.9, enabledTypes: ["PERSON"] });
  });
});
