import { lazy, Suspense, useEffect } from "react";
import { useDocumentStore } from "../stores/documentStore";
import { useProjectStore } from "../stores/projectStore";
import { BatchPanel } from "./batch/BatchPanel";
import { WorkspaceMain } from "./WorkspaceMain";
import "./workspace.css";

const DocumentListSidebar = lazy(() => import("./documents/DocumentListSidebar"));

/**
 * The anonymize tab: the current project's documents on the left (once it
 * has any), the batch panel and the main area on the right.
 */
export function AnonymizeWorkspace({ hasCopied }: { hasCopied: boolean }) {
  const status = useDocumentStore((state) => state.status);
  const documentId = useDocumentStore((state) => state.id);
  const currentProject = useProjectStore((state) => state.currentProject);
  const hasDocuments = useProjectStore((state) => state.projectDocuments.length > 0);

  // The list is fetched when the tab opens without a document, and again
  // whenever a document is closed.
  useEffect(() => {
    if (status === "empty" && currentProject) void useProjectStore.getState().loadProjectDocuments(currentProject.id);
  }, [status, documentId, currentProject]);

  return (
    <div className="tavrin-workspace" data-testid="anonymize-workspace">
      {hasDocuments && (
        <Suspense fallback={null}>
          <DocumentListSidebar />
        </Suspense>
      )}
      <div className="tavrin-workspace__column">
        <BatchPanel />
        <WorkspaceMain hasCopied={hasCopied} />
      </div>
    </div>
  );
}
