import { useEffect, useState } from "react";
import { backendApi } from "../../api";
import { RULES_UPDATED_EVENT } from "../../domain/rulesUpdated";
import { ruleFacts, type RuleFacts } from "./viewerState";

/**
 * The rule labels and the signature of the enabled rules, read when the
 * document is shown and again whenever the rules change; null until an
 * answer for this document has arrived. Failures are ignored.
 */
export function useRuleFacts(documentId: string | null): RuleFacts | null {
  const [loaded, setLoaded] = useState<{ documentId: string | null; facts: RuleFacts } | null>(null);

  useEffect(() => {
    let shown = true;
    const load = () => {
      backendApi.rules.list().then(
        ({ rules }) => {
          if (shown) setLoaded({ documentId, facts: ruleFacts(rules) });
        },
        () => {},
      );
    };
    load();
    window.addEventListener(RULES_UPDATED_EVENT, load);
    return () => {
      shown = false;
      window.removeEventListener(RULES_UPDATED_EVENT, load);
    };
  }, [documentId]);

  return loaded?.documentId === documentId ? loaded.facts : null;
}
