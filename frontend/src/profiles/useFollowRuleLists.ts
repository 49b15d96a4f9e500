import { useEffect } from "react";
import { followRulesUpdated, useRulesAndProfilesStore } from "../stores/rulesAndProfilesStore";

/**
 * Loads the shared rule list (with the profiles for "all") when the calling
 * view is shown and whenever `reloadKey` changes, and both lists again on
 * every rules-updated event while the view stays shown.
 */
export function useFollowRuleLists(scope: "rules" | "all", reloadKey?: unknown): void {
  useEffect(() => {
    const store = useRulesAndProfilesStore.getState();
    void (scope === "rules" ? store.reloadRules() : store.reload());
  }, [scope, reloadKey]);
  useEffect(() => followRulesUpdated(), []);
}
