/**
 * The id under which the guided tour shows its demo letter. The document
 * lives only in the page: the backend knows no such document, so nothing may
 * be asked of the backend about it.
 */
export const TOUR_DEMO_DOCUMENT_ID = "tour-demo-document";

export function isTourDemoDocument(documentId: string | null): boolean {
  return documentId === TOUR_DEMO_DOCUMENT_ID;
}
