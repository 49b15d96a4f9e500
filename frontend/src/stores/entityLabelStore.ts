import { create } from "zustand";
import { ApiError, backendApi, type EntityLabelOverride } from "../api";
import { normalizeSurface } from "../domain/placeholders";
import type { PiiType } from "../domain/piiTypes";
import type { TranslationKey } from "../i18n/i18n";

/** The most overrides a project holds until the backend says otherwise. */
const DEFAULT_OVERRIDE_LIMIT = 200;

interface EntityLabelFields {
  /** The project whose overrides are held. */
  projectId: string | null;
  overrides: EntityLabelOverride[];
  limit: number;
  isLoading: boolean;
  /** An override changed since the last successful anonymization. */
  pendingReanonymize: boolean;
}

interface EntityLabelState extends EntityLabelFields {
  /** Loads a project's overrides; never rejects. */
  load: (projectId: string) => Promise<void>;
  upsert: (projectId: string, override: Omit<EntityLabelOverride, "id">) => Promise<EntityLabelOverride>;
  remove: (projectId: string, overrideId: string) => Promise<void>;
  markApplied: () => void;
  clear: () => void;
}

/** The current project's entity-label overrides: the placeholder labels the user chose for single values. */
export const useEntityLabelStore = create<EntityLabelState>()((set, get) => ({
  projectId: null,
  overrides: [],
  limit: DEFAULT_OVERRIDE_LIMIT,
  isLoading: false,
  pendingReanonymize: false,

  load: async (projectId) => {
    set({ isLoading: true });
    try {
      const { overrides, limit } = await backendApi.entityLabels.list(projectId);
      set({ projectId, overrides, limit, isLoading: false });
    } catch {
      set((state) => ({
        projectId,
        overrides: state.projectId === projectId ? state.overrides : [],
        isLoading: false,
      }));
    }
  },

  upsert: async (projectId, override) => {
    const stored = await backendApi.entityLabels.upsert(projectId, override);
    const { projectId: heldProject, overrides } = get();
    const kept = heldProject === projectId ? overrides.filter((existing) => existing.id !== stored.id) : [];
    set({ projectId, overrides: [...kept, stored], pendingReanonymize: true });
    return stored;
  },

  remove: async (projectId, overrideId) => {
    await backendApi.entityLabels.remove(projectId, overrideId);
    set((state) => ({
      overrides: state.projectId === projectId ? state.overrides.filter((o) => o.id !== overrideId) : state.overrides,
      pendingReanonymize: true,
    }));
  },

  markApplied: () => set({ pendingReanonymize: false }),

  clear: () => set({ projectId: null, overrides: [], pendingReanonymize: false }),
}));

/** The override of a value of a type: same type, same value up to case and white space. */
export function findEntityLabelOverride(
  overrides: readonly EntityLabelOverride[],
  type: PiiType,
  value: string,
): EntityLabelOverride | null {
  const key = normalizeSurface(value);
  return overrides.find((o) => o.pii_type === type && normalizeSurface(o.surface) === key) ?? null;
}

/** The translation key of the message for a failed rename or reset. */
export function entityLabelErrorKey(failure: unknown): TranslationKey {
  if (!(failure instanceof ApiError)) return "common.error";
  switch (failure.code) {
    case "KEY_RECOVERY_REQUIRED":
      return "settings.recoveryBanner";
    case "CREDENTIAL_STORE_UNAVAILABLE":
      return "apiErrors.CREDENTIAL_STORE_UNAVAILABLE";
    case "ENTITY_LABEL_LIMIT_EXCEEDED":
      return "anonymize.renameLimit";
    case "ENTITY_LABEL_INVALID":
      return failure.detail.includes("label_reserved") ? "anonymize.renameReserved" : "anonymize.renameInvalid";
    default:
      return "common.error";
  }
}
