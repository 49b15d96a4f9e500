// The workspace modules the detection benchmark drives, loaded as one module
// graph so that the run and the stores share their state as in the page.
export { useDetectionStore } from "../frontend/src/stores/detectionStore";
export { useDocumentStore } from "../frontend/src/stores/documentStore";
export { startDetection } from "../frontend/src/stores/detectionRun";
