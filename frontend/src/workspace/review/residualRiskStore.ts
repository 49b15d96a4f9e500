import { create } from "zustand";
import { backendApi, type ResidualRiskAdvisory } from "../../api";
import { isTourDemoDocument } from "../../domain/demoDocument";
import type { PiiType } from "../../domain/piiTypes";
import type { WorkspaceDetection } from "../../stores/detectionStore";

/** The types whose combination can point to a person indirectly. */
export const RESIDUAL_RISK_TYPES: readonly PiiType[] = ["DATE", "ADDRESS", "LOCATION", "ORGANIZATION"];

/** Changes when a finding of those types comes, goes, or changes its status. */
export function residualRiskSignature(detections: readonly WorkspaceDetection[]): string {
  const parts: string[] = [];
  for (const d of detections) if (RESIDUAL_RISK_TYPES.includes(d.pii_type)) parts.push(`${d.id}:${d.status}`);
  return parts.join("|");
}

interface ResidualRiskState {
  advisory: ResidualRiskAdvisory | null;
  documentId: string | null;
  /** Documents whose advisory the user closed, for the page's life. */
  dismissed: ReadonlySet<string>;
  load: (documentId: string) => Promise<void>;
  dismiss: (documentId: string) => void;
}

// Only the newest request may store its answer.
let lastRequest = 0;

export const useResidualRiskStore = create<ResidualRiskState>()((set, get) => ({
  advisory: null,
  documentId: null,
  dismissed: new Set(),

  load: async (documentId) => {
    lastRequest += 1;
    const request = lastRequest;
    if (get().documentId !== documentId) set({ advisory: null, documentId });
    // The guided tour's demo letter exists only in the page.
    if (isTourDemoDocument(documentId)) return;
    try {
      const advisory = await backendApi.detection.getResidualRisk(documentId);
      if (request === lastRequest && get().documentId === documentId) set({ advisory });
    } catch {
      // The previous advisory stays; the note is a hint, not a check.
    }
  },

  dismiss: (documentId) => set({ dismissed: new Set([...get().dismissed, documentId]) }),
}));
