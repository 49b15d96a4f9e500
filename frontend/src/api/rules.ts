import type { PiiType } from "../domain/piiTypes";
import { route, withQuery } from "./paths";
import type { Transport } from "./transport";

export type RuleKind = "never_flag" | "always_flag";
export type RuleType = "term" | "regex";

export interface Rule {
  id: string;
  term: string;
  rule_type: RuleType;
  kind: RuleKind;
  pii_type: PiiType | null;
  /** Custom type name of an "always_flag" rule; it becomes the placeholder prefix. */
  label: string | null;
  case_sensitive: boolean;
  whole_word: boolean;
  enabled: boolean;
  hit_count: number;
  last_hit_at: string | null;
}

/** Every member is sent; `pii_type` and `label` travel as null when unused. */
export interface RuleFields {
  term: string;
  kind: RuleKind;
  pii_type: PiiType | null;
  case_sensitive: boolean;
  whole_word: boolean;
  rule_type: RuleType;
  label: string | null;
}

export interface RuleImportError {
  /** 0 or less for a problem of the whole file. */
  row: number;
  reason_key: string;
}

export interface RuleImportResult {
  imported: number;
  skipped: number;
  errors: RuleImportError[];
}

export function createRulesApi(t: Transport) {
  return {
    async list() {
      return t.requestJson<{ rules: Rule[] }>("/rules");
    },

    async create(fields: RuleFields) {
      const { term, kind, pii_type, case_sensitive, whole_word, rule_type, label } = fields;
      return t.requestJson<Rule>("/rules", {
        method: "POST",
        json: { term, kind, pii_type, case_sensitive, whole_word, rule_type, label },
      });
    },

    async update(id: string, patch: { enabled: boolean }) {
      return t.requestJson<Rule>(route`/rules/${id}`, { method: "PATCH", json: { enabled: patch.enabled } });
    },

    async remove(id: string) {
      return t.requestJson<unknown>(route`/rules/${id}`, { method: "DELETE" });
    },

    async exportCsv(lang: "de" | "en") {
      return t.requestBlob(withQuery("/rules/export", new URLSearchParams({ lang })), "Rules export failed");
    },

    async importCsv(file: File) {
      return t.postMultipart<RuleImportResult>("/rules/import", {
        file,
        defaultType: "text/csv",
        fallback: "Rules import failed",
        wrapNetworkErrors: false,
      });
    },
  };
}
