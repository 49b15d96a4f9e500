import type { Rule } from "../api";

/** A never-flag term rule for any type, switched on and without hits, unless `fields` say otherwise. */
export function makeRule(id: string, fields: Partial<Rule> = {}): Rule {
  return {
    id,
    term: `Term ${id}`,
    rule_type: "term",
    kind: "never_flag",
    pii_type: null,
    label: null,
    case_sensitive: false,
    whole_word: true,
    enabled: true,
    hit_count: 0,
    last_hit_at: null,
    ...fields,
  };
}
