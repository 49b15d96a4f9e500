import type { Rule } from "../api";
import { announceRulesUpdated } from "../domain/rulesUpdated";
import { stubBackend } from "../test/fakeBackend";
import { jsonResponse } from "../test/fakeFetch";
import { makeRule } from "../test/ruleRecords";
import { restoreWorkspaceStoresAfterEach } from "../test/workspaceStores";
import { followRulesUpdated, useRulesAndProfilesStore } from "./rulesAndProfilesStore";

restoreWorkspaceStoresAfterEach();

const rule = (id: string, enabled = true) => makeRule(id, { enabled });

/** A backend whose rule-list answers wait until the test releases them, in any order. */
function heldRuleLists() {
  const held: Array<(rules: Rule[]) => void> = [];
  const backend = stubBackend({
    "GET /rules": () =>
      new Promise<Response>((resolve) => {
        held.push((rules) => resolve(jsonResponse({ rules })));
      }),
    "GET /profiles": () => jsonResponse({ profiles: [] }),
  });
  return { backend, held };
}

const ids = () => useRulesAndProfilesStore.getState().rules.map((r) => r.id);

describe("rules and profiles store", () => {
  it.each([
    ["the newer answer arrives first", [1, 0], ["new"]],
    ["the answers arrive in order", [0, 1], ["new"]],
  ])("a late answer never replaces a newer list: %s", async (_name, order, expected) => {
    const { held } = heldRuleLists();
    const store = useRulesAndProfilesStore.getState();
    const older = store.reloadRules();
    const newer = store.reloadRules();
    await vi.waitFor(() => expect(held).toHaveLength(2));
    const lists = [[rule("old")], [rule("new")]];
    for (const index of order) held[index]!(lists[index]!);
    await Promise.all([older, newer]);
    expect(ids()).toEqual(expected);
    expect(useRulesAndProfilesStore.getState().rulesLoaded).toBe(true);
  });

  it("an edit is newer than a list still on its way", async () => {
    const { held } = heldRuleLists();
    useRulesAndProfilesStore.setState({ rules: [rule("a", true)] });
    const load = useRulesAndProfilesStore.getState().reloadRules();
    await vi.waitFor(() => expect(held).toHaveLength(1));
    useRulesAndProfilesStore.getState().putRule(rule("a", false));
    held[0]!([rule("a", true)]);
    await load;
    expect(useRulesAndProfilesStore.getState().rules.map((r) => r.enabled)).toEqual([false]);
  });

  it("puts a rule in its place or at the end, and drops one", () => {
    const store = useRulesAndProfilesStore.getState();
    useRulesAndProfilesStore.setState({ rules: [rule("a"), rule("b")] });
    store.putRule(rule("a", false));
    store.putRule(rule("c"));
    store.dropRule("b");
    expect(useRulesAndProfilesStore.getState().rules.map((r) => [r.id, r.enabled])).toEqual([
      ["a", false],
      ["c", true],
    ]);
  });

  it("a failed load keeps the lists, logs, and still ends the first load", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    useRulesAndProfilesStore.setState({ rules: [rule("kept")] });
    stubBackend({});
    await useRulesAndProfilesStore.getState().reload();
    expect(ids()).toEqual(["kept"]);
    expect(useRulesAndProfilesStore.getState()).toMatchObject({ rulesLoaded: true, ruleAnswers: 0 });
    expect(log.mock.calls.map((call) => call[0])).toEqual(["rules load failed", "profiles load failed"]);
    log.mockRestore();
  });

  it("reloads both lists on the event once, however many views follow, and stops when the last one leaves", async () => {
    const backend = stubBackend({
      "GET /rules": () => jsonResponse({ rules: [] }),
      "GET /profiles": () => jsonResponse({ profiles: [] }),
    });
    const first = followRulesUpdated();
    const second = followRulesUpdated();
    announceRulesUpdated();
    await vi.waitFor(() => expect(backend.calls()).toEqual(["GET /rules", "GET /profiles"]));
    first();
    first();
    announceRulesUpdated();
    await vi.waitFor(() => expect(backend.calls()).toHaveLength(4));
    second();
    announceRulesUpdated();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(backend.calls()).toHaveLength(4);
  });
});
