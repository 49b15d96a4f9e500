// The viewer's page of the benchmark: the real viewer, fed the way opening a
// detected document feeds it (stores written directly), with the measuring
// hooks on `window.bench`.
import * as Tooltip from "@radix-ui/react-tooltip";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import "../../frontend/src/i18n/i18n";
import "../../frontend/src/theme/theme.css";
import "../../frontend/src/ui/ui.css";
import type { PiiType } from "../../frontend/src/domain/piiTypes";
import { useDetectionStore } from "../../frontend/src/stores/detectionStore";
import { useDocumentStore } from "../../frontend/src/stores/documentStore";
import DocumentViewer from "../../frontend/src/workspace/viewer/DocumentViewer";
import "../../frontend/src/workspace/workspace.css";
import { detections, facts, text } from "./document";

const root = createRoot(document.getElementById("root")!);

Object.assign(window, {
  bench: {
    ...facts,
    /** Opens the document with its findings, as a detected document is opened. */
    open() {
      useDocumentStore.setState({
        id: "bench-document",
        text,
        filename: "bench.txt",
        mimeType: "text/plain",
        charCount: text.length,
        status: "loaded",
      });
      const detection = useDetectionStore.getState();
      detection._replaceDetections(detections);
      detection._setComplete(detections.length, 0);
      root.render(
        <Tooltip.Provider>
          <div style={{ display: "flex", flexDirection: "column", height: "100vh" }}>
            <DocumentViewer />
          </div>
        </Tooltip.Provider>,
      );
    },
    /** The text with its first marks is on the page. */
    shown: () => document.querySelector("mark.tavrin-highlight") !== null,
    scroller: () => document.querySelector(".tavrin-document-body"),
    marks: () => document.querySelectorAll("mark").length,
    /**
     * Moves the threshold as the slider does; the viewer's redraw is done when
     * this returns (flushed at once rather than in a microtask, so that it
     * can be timed). The marks' classes change at the next frame.
     */
    setThreshold(threshold: number) {
      flushSync(() => useDetectionStore.getState().setConfidenceThreshold(threshold));
    },
    setEnabledTypes(types: PiiType[]) {
      flushSync(() => useDetectionStore.getState().setEnabledTypes(types));
    },
  },
});
