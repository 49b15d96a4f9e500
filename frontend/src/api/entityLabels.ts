import type { PiiType } from "../domain/piiTypes";
import { route } from "./paths";
import type { Transport } from "./transport";

/** A per-project placeholder prefix for one original text, such as "MANDANT" for "[MANDANT_1]". */
export interface EntityLabelOverride {
  id: string;
  pii_type: PiiType;
  surface: string;
  label: string;
}

export interface EntityLabelList {
  overrides: EntityLabelOverride[];
  /** The most overrides a project may hold. */
  limit: number;
}

export function createEntityLabelsApi(t: Transport) {
  return {
    async list(projectId: string) {
      return t.requestJson<EntityLabelList>(route`/projects/${projectId}/entity-labels`);
    },

    async upsert(projectId: string, override: Omit<EntityLabelOverride, "id">) {
      return t.requestJson<EntityLabelOverride>(route`/projects/${projectId}/entity-labels`, {
        method: "PUT",
        json: { pii_type: override.pii_type, surface: override.surface, label: override.label },
      });
    },

    async remove(projectId: string, overrideId: string) {
      return t.requestJson<unknown>(route`/projects/${projectId}/entity-labels/${overrideId}`, {
        method: "DELETE",
      });
    },
  };
}
