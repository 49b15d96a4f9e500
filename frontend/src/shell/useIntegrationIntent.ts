import { useEffect } from "react";
import { backendApi } from "../api/backendApi";
import { getIntegrationIntent, isDesktopHost, onIntegrationOpenDocument, type UnlistenFn } from "../bridge/hostBridge";
import { startDetection } from "../stores/detectionRun";
import { useDocumentStore } from "../stores/documentStore";
import { useUIStore } from "../stores/uiStore";
import { tourEnded } from "../tour/tourStore";

/**
 * Opens the documents an AI assistant asks for, inside the host, while
 * `enabled`: subscribes first, then takes the request the host kept, so a
 * request whose event this page missed is still opened. A document that was
 * only uploaded gets its detection run started. A request that comes while
 * the guided tour runs waits for the tour's end: the tour shows its demo
 * letter in the workspace and gives the user's own document back when it
 * ends, which would otherwise close the requested one again.
 */
export function useIntegrationIntent(enabled: boolean): void {
  useEffect(() => {
    if (!enabled || !isDesktopHost()) return;
    let cancelled = false;
    let unlisten: UnlistenFn | null = null;

    const openIntentDocument = async (documentId: string) => {
      let status: string;
      try {
        status = (await backendApi.documents.get(documentId)).status;
      } catch {
        return;
      }
      await tourEnded();
      if (cancelled) return;
      useUIStore.getState().setActiveTab("anonymize");
      await useDocumentStore.getState().loadDocument(documentId);
      if (!cancelled && status === "uploaded" && useDocumentStore.getState().id === documentId) {
        void startDetection(documentId);
      }
    };

    void (async () => {
      const stop = await onIntegrationOpenDocument((documentId) => {
        // Takes the host's pending copy of this same request away.
        void getIntegrationIntent();
        void openIntentDocument(documentId);
      });
      if (cancelled) {
        stop();
        return;
      }
      unlisten = stop;
      const pending = await getIntegrationIntent();
      if (pending && !cancelled) void openIntentDocument(pending);
    })();

    return () => {
      cancelled = true;
      unlisten?.();
    };
  }, [enabled]);
}
