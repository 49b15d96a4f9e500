// The workspace's steps that span several stores. The stores themselves
// import each other in one direction only (the document store reads the
// project store; neither reaches back), so these steps live here, above them.
import { useAnonymizationStore } from "./anonymizationStore";
import { useDetectionStore } from "./detectionStore";
import { useDocumentStore } from "./documentStore";
import { useProjectStore } from "./projectStore";

/** Closes the open document: its result, its findings, then the document itself. */
export function closeDocument(): void {
  useAnonymizationStore.getState().clearAnonymization();
  useDetectionStore.getState().clearDetections();
  useDocumentStore.getState().clearDocument();
}

/** Makes another project current; the open document is closed first. An unknown id changes nothing. */
export async function switchProject(projectId: string): Promise<void> {
  if (!useProjectStore.getState().projects.some((p) => p.id === projectId)) return;
  closeDocument();
  await useProjectStore.getState().switchProject(projectId);
}

/** Deletes a project; when it was the current one, its open document is closed too. Rejects as the request does. */
export async function deleteProject(projectId: string): Promise<void> {
  const wasCurrent = useProjectStore.getState().currentProject?.id === projectId;
  await useProjectStore.getState().deleteProject(projectId);
  if (wasCurrent) closeDocument();
}

/** Deletes a document from the current project's list, closing it when it is open. Rejects as the request does. */
export async function removeDocument(documentId: string): Promise<void> {
  await useProjectStore.getState().removeDocument(documentId);
  if (useDocumentStore.getState().id === documentId) closeDocument();
}

/**
 * Try again after the system credential store did not answer: what waited
 * for it is asked again, the opening that failed (with the text or file the
 * user gave, so nothing has to be given twice) and the project list.
 */
export async function retryAfterCredentialStore(): Promise<void> {
  if (useDocumentStore.getState().failedOnCredentialStore) await useDocumentStore.getState().retryFailedOpening();
  if (useProjectStore.getState().credentialStoreUnavailable) await useProjectStore.getState().loadProjects();
}
