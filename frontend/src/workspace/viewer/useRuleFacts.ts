import { useMemo, useState } from "react";
import { useFollowRuleLists } from "../../profiles/useFollowRuleLists";
import { useRulesAndProfilesStore } from "../../stores/rulesAndProfilesStore";
import { ruleFacts, type RuleFacts } from "./viewerState";

/**
 * The rule labels and the signature of the enabled rules, from the shared
 * rule list, which is read again when the document is shown and whenever the
 * rules change; null until a list has arrived since this document was shown.
 */
export function useRuleFacts(documentId: string | null): RuleFacts | null {
  const rules = useRulesAndProfilesStore((state) => state.rules);
  const answers = useRulesAndProfilesStore((state) => state.ruleAnswers);
  const [shown, setShown] = useState({ documentId, answers });
  if (shown.documentId !== documentId) setShown({ documentId, answers });
  useFollowRuleLists("rules", documentId);
  const facts = useMemo(() => ruleFacts(rules), [rules]);
  return shown.documentId === documentId && answers > shown.answers ? facts : null;
}
