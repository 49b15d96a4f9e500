// The document every page of the benchmark shows: about 1 MB, 20,000 lines
// of 51 characters, every other line holding one finding (10,000).
import type { PiiType } from "../../frontend/src/domain/piiTypes";
import type { WorkspaceDetection } from "../../frontend/src/stores/detectionStore";

export const LINES = 20_000;
const TYPES: PiiType[] = ["EMAIL", "PERSON", "PHONE", "IBAN", "DATE"];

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

export const { text, detections } = makeDocument();

/** What every page tells the driver about the document. */
export const facts = { characters: text.length, lines: LINES, findings: detections.length };
