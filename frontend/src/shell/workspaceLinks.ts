// What the shell needs of the document workspace's stores. They arrive with
// the workspace; until then the root sees an empty workspace whose first
// project load has ended.

export interface WorkspaceStart {
  initialLoadComplete: boolean;
  keyRecoveryNeeded: boolean;
  documentStatus: "empty" | "loading" | "loaded" | "error";
}

const EMPTY_WORKSPACE: WorkspaceStart = { initialLoadComplete: true, keyRecoveryNeeded: false, documentStatus: "empty" };

export function useWorkspaceStart(): WorkspaceStart {
  return EMPTY_WORKSPACE;
}

export async function loadProjects(): Promise<void> {}

export async function loadDocument(_id: string): Promise<void> {}

export function openDocumentId(): string | null {
  return null;
}

export async function startDetection(_id: string): Promise<void> {}
