// What the shell needs of the document workspace's stores, and what those
// stores need of the shell.
import { showConfirmation } from "../bridge/hostBridge";
import { showToast } from "../notices/toasts";
import { startDetection as runDetection } from "../stores/detectionRun";
import { useDocumentStore } from "../stores/documentStore";
import { useProjectStore } from "../stores/projectStore";
import { useUIStore } from "../stores/uiStore";
import { connectWorkspaceLinks } from "../stores/workspaceLinks";

export interface WorkspaceStart {
  initialLoadComplete: boolean;
  keyRecoveryNeeded: boolean;
  documentStatus: "empty" | "loading" | "loaded" | "error";
}

export function useWorkspaceStart(): WorkspaceStart {
  const initialLoadComplete = useProjectStore((state) => state.initialLoadComplete);
  const keyRecoveryNeeded = useProjectStore((state) => state.keyRecoveryNeeded);
  const documentStatus = useDocumentStore((state) => state.status);
  return { initialLoadComplete, keyRecoveryNeeded, documentStatus };
}

export function loadProjects(): Promise<void> {
  return useProjectStore.getState().loadProjects();
}

export function loadDocument(id: string): Promise<void> {
  return useDocumentStore.getState().loadDocument(id);
}

export function openDocumentId(): string | null {
  return useDocumentStore.getState().id;
}

export async function startDetection(id: string): Promise<void> {
  await runDetection(id);
}

/**
 * Gives the workspace stores the shell's confirmation dialog, its toasts and
 * the round-trip flag of the UI store. Called once at start-up.
 */
export function connectWorkspaceToShell(): void {
  connectWorkspaceLinks({
    resetRoundTrip: () => useUIStore.getState().resetRoundTrip(),
    showConfirmation,
    showInfoToast: (text) => showToast("info", text),
  });
}
