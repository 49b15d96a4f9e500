import { fakeFetch, jsonBody, jsonResponse, type SeenRequest } from "../test/fakeFetch";
import { ALL_PII_TYPES, type PiiType } from "../domain/piiTypes";
import { i18n, LANGUAGE_STORAGE_KEY } from "../i18n/i18n";
import { INITIAL_SETTINGS, settingsFromRecord } from "./settingsRecord";
import { connectConfidenceThreshold, useSettingsStore, type SettingsFields } from "./settingsStore";

const RECORD = {
  ui_language: "en",
  detection_language: "de",
  default_threshold: "0.65",
  default_pii_types: ["PERSON", "EMAIL"],
  compute_profile_override: "standard",
  onboarding_completed: "true",
  onboarding_tour_version: "2",
  key_backup_done: "false",
  detection_depth: "fast",
  crash_reporting_enabled: "true",
  crash_hint_shown: "true",
  system_ram_gb: 32,
  detected_profile: "performance",
  gpu_available: true,
  crash_reporting_available: true,
};

/**
 * A settings route that stores each PUT and answers the whole record; with
 * `hold`, each answer waits until `release` lets the oldest one go.
 */
function fakeSettingsBackend(initial: Record<string, unknown> = RECORD, { hold = false } = {}) {
  let record: Record<string, unknown> = { ...initial };
  const held: Array<() => void> = [];
  const fake = fakeFetch((request: SeenRequest) => {
    if (request.method === "PUT") record = { ...record, ...(jsonBody(request) as object) };
    const answer = jsonResponse(record);
    return hold ? new Promise<Response>((resolve) => held.push(() => resolve(answer))) : answer;
  });
  return { ...fake, release: () => held.shift()?.() };
}

/** What browser storage does when it is full or turned off. */
function refuseStorage(): never {
  throw new DOMException("The storage refused the write.", "QuotaExceededError");
}

const thresholds: number[] = [];
const initialState = useSettingsStore.getState();

beforeEach(() => {
  thresholds.length = 0;
  connectConfidenceThreshold((t) => thresholds.push(t));
});

afterEach(async () => {
  useSettingsStore.setState(initialState, true);
  vi.unstubAllGlobals();
  localStorage.clear();
  await i18n.changeLanguage("en");
});

describe("reading the wire record", () => {
  it("reads every member with its encoding", () => {
    expect(settingsFromRecord(RECORD, INITIAL_SETTINGS)).toEqual({
      uiLanguage: "en",
      detectionLanguage: "de",
      defaultThreshold: 0.65,
      defaultPiiTypes: ["PERSON", "EMAIL"],
      computeProfileOverride: "standard",
      onboardingCompleted: true,
      onboardingTourVersion: "2",
      keyBackupDone: false,
      detectionDepth: "fast",
      crashReportingEnabled: true,
      crashHintShown: true,
      systemRamGb: 32,
      detectedProfile: "performance",
      gpuAvailable: true,
      crashReportingAvailable: true,
    });
  });

  it.each([
    ["threshold with trailing text", { default_threshold: " 0.35 % " }, { defaultThreshold: 0.35 }],
    ["threshold without a number", { default_threshold: "abc" }, { defaultThreshold: 0.5 }],
    ["threshold missing", { default_threshold: undefined }, { defaultThreshold: 0.5 }],
    ["a flag sent as a JSON boolean", { onboarding_completed: true }, { onboardingCompleted: false }],
    ["a flag in capitals", { key_backup_done: "TRUE" }, { keyBackupDone: false }],
    ["availability sent as text", { crash_reporting_available: "true" }, { crashReportingAvailable: false }],
    ["tour version missing", { onboarding_tour_version: undefined }, { onboardingTourVersion: "" }],
    ["tour version null", { onboarding_tour_version: null }, { onboardingTourVersion: "" }],
    ["no default types", { default_pii_types: [] }, { defaultPiiTypes: [] }],
    ["automatic compute profile", { compute_profile_override: "" }, { computeProfileOverride: "" }],
    ["a value outside the known choices", { detection_depth: "extreme" }, { detectionDepth: "extreme" }],
  ])("%s", (_label, change, expected) => {
    expect(settingsFromRecord({ ...RECORD, ...change }, INITIAL_SETTINGS)).toMatchObject(expected);
  });

  it("a member of the wrong type keeps the current value", () => {
    const current = settingsFromRecord(RECORD, INITIAL_SETTINGS);
    const read = settingsFromRecord(
      { ...RECORD, ui_language: 7, default_pii_types: "PERSON", system_ram_gb: "32", gpu_available: "yes" },
      { ...current, uiLanguage: "de" },
    );
    expect(read).toMatchObject({ uiLanguage: "de", defaultPiiTypes: ["PERSON", "EMAIL"], systemRamGb: 32, gpuAvailable: true });
  });
});

describe("loadSettings", () => {
  it("fills the store, the detection threshold and the interface language", async () => {
    vi.stubGlobal("fetch", fakeSettingsBackend({ ...RECORD, ui_language: "de" }).fetch);
    await useSettingsStore.getState().loadSettings();
    const state = useSettingsStore.getState();
    expect(state.isLoaded).toBe(true);
    expect(state).toMatchObject({ uiLanguage: "de", defaultThreshold: 0.65, systemRamGb: 32 });
    expect(thresholds).toEqual([0.65]);
    expect(i18n.language).toBe("de");
  });

  it("a threshold without a number still sets the detection threshold, to 0.5", async () => {
    vi.stubGlobal("fetch", fakeSettingsBackend({ ...RECORD, default_threshold: "abc" }).fetch);
    await useSettingsStore.getState().loadSettings();
    expect(useSettingsStore.getState().defaultThreshold).toBe(0.5);
    expect(thresholds).toEqual([0.5]);
  });

  it("a failed load marks the store loaded with its defaults and reports nothing", async () => {
    vi.stubGlobal("fetch", fakeFetch(() => new Response("down", { status: 503 })).fetch);
    await expect(useSettingsStore.getState().loadSettings()).resolves.toBeUndefined();
    const state = useSettingsStore.getState();
    expect(state.isLoaded).toBe(true);
    expect(state.crashReportingAvailable).toBe(false);
    expect(state.defaultPiiTypes).toEqual([...ALL_PII_TYPES]);
    expect(thresholds).toEqual([]);
  });
});

describe("updateSetting", () => {
  it("sends exactly one member and takes the answer, machine facts excepted", async () => {
    const backend = fakeSettingsBackend({ ...RECORD, system_ram_gb: 8, gpu_available: false });
    vi.stubGlobal("fetch", backend.fetch);
    useSettingsStore.setState({ systemRamGb: 64, detectedProfile: "ultra", gpuAvailable: true });
    await expect(useSettingsStore.getState().updateSetting("detection_depth", "thorough")).resolves.toBe(true);
    expect(backend.requests[0]?.method).toBe("PUT");
    expect(jsonBody(backend.requests[0])).toEqual({ detection_depth: "thorough" });
    expect(useSettingsStore.getState()).toMatchObject({
      detectionDepth: "thorough",
      crashReportingAvailable: true,
      systemRamGb: 64,
      detectedProfile: "ultra",
      gpuAvailable: true,
      isLoaded: false,
    });
  });

  it("writes the type list as an array, also when empty", async () => {
    const backend = fakeSettingsBackend();
    vi.stubGlobal("fetch", backend.fetch);
    await useSettingsStore.getState().updateSetting("default_pii_types", []);
    expect(jsonBody(backend.requests[0])).toEqual({ default_pii_types: [] });
    expect(useSettingsStore.getState().defaultPiiTypes).toEqual([]);
  });

  it("the detection threshold follows the stored value, not the one sent", async () => {
    vi.stubGlobal(
      "fetch",
      fakeFetch(() => jsonResponse({ ...RECORD, default_threshold: "0.55" })).fetch,
    );
    await useSettingsStore.getState().updateSetting("default_threshold", "0.6");
    expect(thresholds).toEqual([0.55]);
  });

  it("a stored threshold without a number leaves the detection threshold alone", async () => {
    vi.stubGlobal("fetch", fakeFetch(() => jsonResponse({ ...RECORD, default_threshold: "abc" })).fetch);
    await useSettingsStore.getState().updateSetting("default_threshold", "0.6");
    expect(useSettingsStore.getState().defaultThreshold).toBe(0.5);
    expect(thresholds).toEqual([]);
  });

  it("another key never touches the detection threshold", async () => {
    vi.stubGlobal("fetch", fakeSettingsBackend().fetch);
    await useSettingsStore.getState().updateSetting("crash_hint_shown", "true");
    expect(thresholds).toEqual([]);
  });

  it("switches the interface language and caches it, also when unchanged", async () => {
    vi.stubGlobal("fetch", fakeSettingsBackend().fetch);
    await expect(useSettingsStore.getState().updateSetting("ui_language", "de")).resolves.toBe(true);
    expect(i18n.language).toBe("de");
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe("de");
    localStorage.removeItem(LANGUAGE_STORAGE_KEY);
    await expect(useSettingsStore.getState().updateSetting("ui_language", "de")).resolves.toBe(true);
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe("de");
  });

  it.each([
    ["full", () => vi.spyOn(Storage.prototype, "setItem").mockImplementation(refuseStorage)],
    ["turned off", () => vi.spyOn(window, "localStorage", "get").mockImplementation(refuseStorage)],
  ])("a language change the backend saved succeeds while the browser storage is %s", async (_label, breakStorage) => {
    vi.stubGlobal("fetch", fakeSettingsBackend().fetch);
    const broken = breakStorage();
    try {
      await expect(useSettingsStore.getState().updateSetting("ui_language", "de")).resolves.toBe(true);
    } finally {
      broken.mockRestore();
    }
    expect(useSettingsStore.getState().uiLanguage).toBe("de");
    expect(i18n.language).toBe("de");
  });

  it.each([
    ["a refused write", () => new Response('{"detail":"no"}', { status: 422 })],
    ["no answer", () => Promise.reject(new TypeError("Failed to fetch"))],
    ["an unreadable answer", () => new Response("<html>", { status: 200 })],
  ])("%s resolves false and changes nothing", async (_label, respond) => {
    vi.stubGlobal("fetch", fakeFetch(respond).fetch);
    await expect(useSettingsStore.getState().updateSetting("detection_depth", "fast")).resolves.toBe(false);
    expect(useSettingsStore.getState().detectionDepth).toBe("thorough");
  });

  it("quick writes are sent one after another and end on the last value", async () => {
    const backend = fakeSettingsBackend(RECORD, { hold: true });
    vi.stubGlobal("fetch", backend.fetch);
    const { updateSetting } = useSettingsStore.getState();
    const writes = ["0.4", "0.45", "0.5"].map((value) => updateSetting("default_threshold", value));
    await vi.waitFor(() => expect(backend.requests).toHaveLength(1));
    backend.release();
    await vi.waitFor(() => expect(backend.requests).toHaveLength(2));
    expect(jsonBody(backend.requests[1])).toEqual({ default_threshold: "0.45" });
    backend.release();
    await vi.waitFor(() => expect(backend.requests).toHaveLength(3));
    backend.release();
    await expect(Promise.all(writes)).resolves.toEqual([true, true, true]);
    expect(useSettingsStore.getState().defaultThreshold).toBe(0.5);
    expect(thresholds).toEqual([0.4, 0.45, 0.5]);
  });

  it("a change given as a function is made from the answer of the write before it", async () => {
    const backend = fakeSettingsBackend({ ...RECORD, default_pii_types: ["PERSON", "EMAIL", "PHONE"] }, { hold: true });
    vi.stubGlobal("fetch", backend.fetch);
    useSettingsStore.setState({ defaultPiiTypes: ["PERSON", "EMAIL", "PHONE"] });
    const { updateSetting } = useSettingsStore.getState();
    const dropping = (type: PiiType) => (latest: SettingsFields) => latest.defaultPiiTypes.filter((t) => t !== type);
    // Both clicks happen while the list still shows all three types.
    const writes = [updateSetting("default_pii_types", dropping("EMAIL")), updateSetting("default_pii_types", dropping("PHONE"))];
    await vi.waitFor(() => expect(backend.requests).toHaveLength(1));
    backend.release();
    await vi.waitFor(() => expect(backend.requests).toHaveLength(2));
    backend.release();
    await expect(Promise.all(writes)).resolves.toEqual([true, true]);
    expect(backend.requests.map(jsonBody)).toEqual([
      { default_pii_types: ["PERSON", "PHONE"] },
      { default_pii_types: ["PERSON"] },
    ]);
    expect(useSettingsStore.getState().defaultPiiTypes).toEqual(["PERSON"]);
  });

  it("after a failed write the next change builds on the stored value", async () => {
    let calls = 0;
    const backend = fakeFetch((request) =>
      ++calls === 1 ? new Response("", { status: 500 }) : jsonResponse({ ...RECORD, ...(jsonBody(request) as object) }),
    );
    vi.stubGlobal("fetch", backend.fetch);
    useSettingsStore.setState({ defaultPiiTypes: ["PERSON", "EMAIL"] });
    const { updateSetting } = useSettingsStore.getState();
    const results = await Promise.all([
      updateSetting("default_pii_types", (latest) => latest.defaultPiiTypes.filter((t) => t !== "EMAIL")),
      updateSetting("default_pii_types", (latest) => [...latest.defaultPiiTypes, "PHONE"]),
    ]);
    expect(results).toEqual([false, true]);
    expect(jsonBody(backend.requests[1])).toEqual({ default_pii_types: ["PERSON", "EMAIL", "PHONE"] });
  });

  it("a failed write does not hold up the next one", async () => {
    let calls = 0;
    vi.stubGlobal(
      "fetch",
      fakeFetch(() => (++calls === 1 ? new Response("", { status: 500 }) : jsonResponse(RECORD))).fetch,
    );
    const { updateSetting } = useSettingsStore.getState();
    const results = await Promise.all([updateSetting("crash_hint_shown", "true"), updateSetting("key_backup_done", "true")]);
    expect(results).toEqual([false, true]);
  });
});
