import type { PiiType } from "../domain/piiTypes";
import { route } from "./paths";
import type { Transport } from "./transport";

export type DetectionLanguage = "de" | "en" | "both";
export type DetectionDepth = "thorough" | "fast";

export interface Profile {
  id: string;
  name: string;
  pii_types: PiiType[];
  threshold: number;
  detection_language: DetectionLanguage;
  detection_depth: DetectionDepth;
  rule_ids: string[];
}

export type ProfileFields = Omit<Profile, "id">;

/** A rename, or the whole setup stored under the profile's own name. */
export type ProfilePatch = { name: string } | ProfileFields;

/** The body of a stored setup: exactly these six members. */
function profileBody(fields: ProfileFields) {
  const { name, pii_types, threshold, detection_language, detection_depth, rule_ids } = fields;
  return { name, pii_types, threshold, detection_language, detection_depth, rule_ids };
}

export function createProfilesApi(t: Transport) {
  return {
    async list() {
      return t.requestJson<{ profiles: Profile[] }>("/profiles");
    },

    async create(fields: ProfileFields) {
      return t.requestJson<Profile>("/profiles", { method: "POST", json: profileBody(fields) });
    },

    async update(id: string, patch: ProfilePatch) {
      return t.requestJson<unknown>(route`/profiles/${id}`, {
        method: "PATCH",
        json: "pii_types" in patch ? profileBody(patch) : { name: patch.name },
      });
    },

    async remove(id: string) {
      return t.requestJson<unknown>(route`/profiles/${id}`, { method: "DELETE" });
    },

    async apply(id: string) {
      return t.requestJson<{ missing_rule_ids: string[] }>(route`/profiles/${id}/apply`, { method: "POST" });
    },

    /** Presets carry no rules: the backend switches every enabled rule off. */
    async applyPreset(
      piiTypes: readonly PiiType[],
      threshold: number,
      language: DetectionLanguage,
      depth: DetectionDepth,
    ) {
      return t.requestJson<{ rules_disabled: number }>("/profiles/apply-preset", {
        method: "POST",
        json: { pii_types: piiTypes, threshold, detection_language: language, detection_depth: depth },
      });
    },
  };
}
