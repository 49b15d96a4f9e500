// The page the document viewer benchmark drives: the real viewer, fed the way
// opening a detected document feeds it (stores written directly), with the
// measuring hooks on `window.viewerBench`.
import * as Tooltip from "@radix-ui/react-tooltip";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import "../../frontend/src/i18n/i18n";
import "../../frontend/src/theme/theme.css";
import "../../frontend/src/ui/ui.css";
import type { PiiType } from "../../frontend/src/domain/piiTypes";
import { useDetectionStore, type WorkspaceDetection } from "../../frontend/src/stores/detectionStore";
import { useDocumentStore } from "../../frontend/src/stores/documentStore";
import DocumentViewer from "../../frontend/src/workspace/viewer/DocumentViewer";
import "../../frontend/src/workspace/workspace.css";

const LINES = 20_000;
const TYPES: PiiType[] = ["EMAIL", "PERSON", "PHONE", "IBAN", "DATE"];

/** About 1 MB: 20,000 lines of 51 characters; every other line holds one finding (10,000). */
function makeDocument(): { text: string; detections: WorkspaceDetection[] } {
  const lines: string[] = [];
  const detections: WorkspaceDetection[] = [];
  let offset = 0;
  for (let i = 0; i < LINES; i += 1) {
    const number = String(i).padStart(5, "0");
    let line: string;
    if (i % 2 === 0) {
      const value = `anna.k${number}@example.org`;
      const before = `Line ${number}: write to `;
      line = `${before}${value} today.`;
      const start = offset + before.length;
      detections.push({
        id: `d${i}`,
        start,
        end: start + value.length,
        text: value,
        pii_type: TYPES[(i / 2) % TYPES.length]!,
        // Spread over the slider's range so every threshold change toggles marks.
        confidence: 0.3 + (((i / 2) * 37) % 70) / 100,
        source: "pattern",
        status: i % 10 === 0 ? "confirmed" : "pending",
        cluster_id: null,
        rule_id: null,
        metadata_json: null,
      });
    } else {
      line = `Line ${number}: the parties met to discuss it all once.`;
    }
    lines.push(line);
    offset += line.length + 1;
  }
  return { text: lines.join("\n"), detections };
}

const { text, detections } = makeDocument();

function Page() {
  return (
    <div style={{ display: "flex", flexDirection: "column", height: "100vh" }}>
      <DocumentViewer />
    </div>
  );
}

const root = createRoot(document.getElementById("root")!);

Object.assign(window, {
  viewerBench: {
    characters: text.length,
    lines: LINES,
    findings: detections.length,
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
          <Page />
        </Tooltip.Provider>,
      );
    },
    /**
     * Moves the threshold as the slider does; the viewer's redraw is done when
     * this returns (flushed at once rather than in a microtask, so that it
     * can be timed). The marks' classes change at the next frame.
     */
    setThreshold(threshold: number) {
      flushSync(() => useDetectionStore.getState().setConfidenceThreshold(threshold));
    },
  },
});
