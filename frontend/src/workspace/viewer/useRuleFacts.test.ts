import { renderHook, waitFor } from "@testing-library/react";
import { announceRulesUpdated } from "../../domain/rulesUpdated";
import { stubBackend } from "../../test/fakeBackend";
import { jsonResponse } from "../../test/fakeFetch";
import { makeRule } from "../../test/ruleRecords";
import { restoreWorkspaceStoresAfterEach } from "../../test/workspaceStores";
import { useRuleFacts } from "./useRuleFacts";

restoreWorkspaceStoresAfterEach();

describe("useRuleFacts", () => {
  it("answers nothing until a rule list arrives for the document shown, and follows every change", async () => {
    const rules = [makeRule("b", { label: "MANDANT", enabled: false }), makeRule("a")];
    let answers = 0;
    stubBackend({
      "GET /rules": () => {
        answers += 1;
        return jsonResponse({ rules: [...rules] });
      },
      "GET /profiles": () => jsonResponse({ profiles: [] }),
    });
    const { result, rerender, unmount } = renderHook(({ documentId }) => useRuleFacts(documentId), {
      initialProps: { documentId: "d1" },
    });
    expect(result.current).toBeNull();
    await waitFor(() => expect(result.current).toEqual({ labels: ["MANDANT"], signature: "a" }));

    // Another document: the list held so far does not count until it is read again.
    rerender({ documentId: "d2" });
    expect(result.current).toBeNull();
    await waitFor(() => expect(result.current).not.toBeNull());
    expect(answers).toBe(2);

    rules[0] = makeRule("b", { label: "MANDANT" });
    announceRulesUpdated();
    await waitFor(() => expect(result.current?.signature).toBe("a,b"));
    unmount();
  });
});
