import { ApiError, type EntityLabelOverride } from "../api";
import { stubBackend } from "../test/fakeBackend";
import { jsonResponse } from "../test/fakeFetch";
import { entityLabelErrorKey, findEntityLabelOverride, useEntityLabelStore } from "./entityLabelStore";

const initial = useEntityLabelStore.getState();
afterEach(() => {
  useEntityLabelStore.setState(initial, true);
  vi.unstubAllGlobals();
});

function override(id: string, surface: string, label = "MANDANT", pii_type: EntityLabelOverride["pii_type"] = "PERSON") {
  return { id, pii_type, surface, label };
}

describe("entityLabelErrorKey", () => {
  it.each([
    [new ApiError(409, "locked", "KEY_RECOVERY_REQUIRED"), "settings.recoveryBanner"],
    [new ApiError(503, "no keyring", "CREDENTIAL_STORE_UNAVAILABLE"), "apiErrors.CREDENTIAL_STORE_UNAVAILABLE"],
    [new ApiError(409, "too many", "ENTITY_LABEL_LIMIT_EXCEEDED"), "anonymize.renameLimit"],
    [new ApiError(422, "label_reserved: PERSON is a type", "ENTITY_LABEL_INVALID"), "anonymize.renameReserved"],
    [new ApiError(422, "label_invalid: 2-24 letters", "ENTITY_LABEL_INVALID"), "anonymize.renameInvalid"],
    [new ApiError(500, "boom", "INTERNAL"), "common.error"],
    [new ApiError(500, "label_reserved", null), "common.error"],
    [new TypeError("Failed to fetch"), "common.error"],
  ])("%s → %s", (failure, key) => {
    expect(entityLabelErrorKey(failure)).toBe(key);
  });
});

describe("findEntityLabelOverride", () => {
  const overrides = [override("1", "  Anna\u00a0 SCHMIDT\n"), override("2", "anna schmidt", "KUNDE", "ORGANIZATION")];

  it("matches the same type and the value up to case and white space", () => {
    expect(findEntityLabelOverride(overrides, "PERSON", "anna   Schmidt")?.id).toBe("1");
    expect(findEntityLabelOverride(overrides, "ORGANIZATION", "Anna Schmidt")?.id).toBe("2");
    expect(findEntityLabelOverride(overrides, "EMAIL", "anna schmidt")).toBeNull();
    expect(findEntityLabelOverride(overrides, "PERSON", "annaschmidt")).toBeNull();
  });
});

describe("useEntityLabelStore", () => {
  it("loads a project's overrides; a failed load keeps them only for the same project", async () => {
    let fail = false;
    stubBackend({
      "GET /projects/p1/entity-labels": () =>
        fail ? jsonResponse({ detail: "x" }, 500) : jsonResponse({ overrides: [override("1", "Anna")], limit: 50 }),
      "GET /projects/p2/entity-labels": () => jsonResponse({ detail: "x" }, 500),
    });
    await useEntityLabelStore.getState().load("p1");
    expect(useEntityLabelStore.getState()).toMatchObject({ projectId: "p1", limit: 50, isLoading: false });
    fail = true;
    await useEntityLabelStore.getState().load("p1");
    expect(useEntityLabelStore.getState().overrides.map((o) => o.id)).toEqual(["1"]);
    await useEntityLabelStore.getState().load("p2");
    expect(useEntityLabelStore.getState()).toMatchObject({ projectId: "p2", overrides: [] });
  });

  it("upsert replaces the record of the same id and marks a re-anonymization pending; markApplied clears it", async () => {
    const api = stubBackend({ "PUT /projects/p1/entity-labels": () => jsonResponse(override("1", "Anna", "KUNDE")) });
    useEntityLabelStore.setState({ projectId: "p1", overrides: [override("1", "Anna"), override("2", "Bob")] });
    await useEntityLabelStore.getState().upsert("p1", { pii_type: "PERSON", surface: "Anna", label: "KUNDE" });
    expect(api.requests[0]!.body).toBe(JSON.stringify({ pii_type: "PERSON", surface: "Anna", label: "KUNDE" }));
    const state = useEntityLabelStore.getState();
    expect(state.overrides.map((o) => `${o.id}:${o.label}`)).toEqual(["2:MANDANT", "1:KUNDE"]);
    expect(state.pendingReanonymize).toBe(true);
    state.markApplied();
    expect(useEntityLabelStore.getState().pendingReanonymize).toBe(false);
  });

  it("a failed upsert or remove rejects and changes nothing", async () => {
    stubBackend({
      "PUT /projects/p1/entity-labels": () => jsonResponse({ detail: "label_invalid", error_code: "ENTITY_LABEL_INVALID" }, 422),
      "DELETE /projects/p1/entity-labels/1": () => jsonResponse({ detail: "x" }, 500),
    });
    useEntityLabelStore.setState({ projectId: "p1", overrides: [override("1", "Anna")] });
    await expect(
      useEntityLabelStore.getState().upsert("p1", { pii_type: "PERSON", surface: "Anna", label: "X" }),
    ).rejects.toMatchObject({ code: "ENTITY_LABEL_INVALID" });
    await expect(useEntityLabelStore.getState().remove("p1", "1")).rejects.toBeInstanceOf(ApiError);
    expect(useEntityLabelStore.getState()).toMatchObject({ overrides: [override("1", "Anna")], pendingReanonymize: false });
  });

  it("remove drops the override of the held project; clear empties the store", async () => {
    stubBackend({ "DELETE /projects/p1/entity-labels/1": () => jsonResponse({}) });
    useEntityLabelStore.setState({ projectId: "p1", overrides: [override("1", "Anna"), override("2", "Bob")] });
    await useEntityLabelStore.getState().remove("p1", "1");
    expect(useEntityLabelStore.getState()).toMatchObject({ overrides: [override("2", "Bob")], pendingReanonymize: true });
    useEntityLabelStore.getState().clear();
    expect(useEntityLabelStore.getState()).toMatchObject({ projectId: null, overrides: [], pendingReanonymize: false });
  });
});
