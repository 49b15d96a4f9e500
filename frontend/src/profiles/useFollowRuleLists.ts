import { useEffect } from "react";
import { afterNextPaint } from "../ui/afterNextPaint";
import { followRulesUpdated, useRulesAndProfilesStore } from "../stores/rulesAndProfilesStore";

/**
 * Loads the shared rule list (with the profiles for "all") when the calling
 * view is shown and whenever `reloadKey` changes, and both lists again on
 * every rules-updated event while the view stays shown. The load starts once
 * the view is painted, so neither the request nor the answer's redraw joins
 * the task that drew the view.
 */
export function useFollowRuleLists(scope: "rules" | "all", reloadKey?: unknown): void {
  useEffect(
    () =>
      afterNextPaint(() => {
        const store = useRulesAndProfilesStore.getState();
        void (scope === "rules" ? store.reloadRules() : store.reload());
      }),
    [scope, reloadKey],
  );
  useEffect(() => followRulesUpdated(), []);
}
