import { ALL_PII_TYPES, type PiiType } from "../../domain/piiTypes";
import { entityLabelMap, normalizeSurface } from "../../domain/placeholders";
import type { WorkspaceDetection } from "../../stores/detectionStore";
import { buildPreviewPlaceholders, previewSegments } from "./previewPlaceholders";

let nextId = 0;
function finding(start: number, text: string, pii_type: PiiType = "PERSON", extra: Partial<WorkspaceDetection> = {}): WorkspaceDetection {
  nextId += 1;
  return {
    id: `d${nextId}`,
    start,
    end: start + text.length,
    text,
    pii_type,
    confidence: 0.9,
    source: "pattern",
    status: "pending",
    ...extra,
  };
}

const ALL = [...ALL_PII_TYPES];
const labelled = (label: string) => ({ metadata_json: JSON.stringify({ custom_label: label }) });

function preview(detections: WorkspaceDetection[], options: { types?: string[]; threshold?: number; disabled?: string[]; labels?: Map<string, string> } = {}) {
  const map = buildPreviewPlaceholders(detections, options.types ?? ALL, options.threshold ?? 0.5, options.disabled ?? [], options.labels);
  return detections.map((d) => map.get(d.id) ?? null);
}

describe("buildPreviewPlaceholders", () => {
  it.each([
    ["same text twice gets two numbers", [finding(10, "Anna"), finding(50, "Anna")], ["[PERSON_1]", "[PERSON_2]"]],
    ["numbers follow the text, not the list", [finding(10, "Anna"), finding(50, "Anna"), finding(30, "Ben")], ["[PERSON_1]", "[PERSON_3]", "[PERSON_2]"]],
    ["tags of the table", [finding(0, "ACME", "ORGANIZATION"), finding(10, "4 O 12/24", "CASE_NUMBER"), finding(30, "L01X", "ID_CARD"), finding(40, "1.2.3.4", "IP_ADDRESS")], ["[ORG_1]", "[CASE_1]", "[ID_1]", "[IP_1]"]],
    ["custom label and plain OTHER", [finding(0, "x", "OTHER", labelled("CLIENT")), finding(5, "y", "OTHER")], ["[CLIENT_1]", "[OTHER_1]"]],
    ["a label equal to a tag shares its counter", [finding(0, "Anna"), finding(5, "y", "OTHER", labelled("PERSON"))], ["[PERSON_1]", "[PERSON_2]"]],
    ["a type outside the table counts as OTHER", [finding(0, "?", "NEW_TYPE" as PiiType), finding(5, "z", "OTHER")], ["[OTHER_1]", "[OTHER_2]"]],
  ])("%s", (_name, detections, expected) => {
    expect(preview(detections, { types: [...ALL, "NEW_TYPE"] })).toEqual(expected);
  });

  it("skips hidden findings, and they take no number", () => {
    const detections = [
      finding(0, "Rejected", "PERSON", { status: "rejected" }),
      finding(10, "Low", "PERSON", { confidence: 0.3 }),
      finding(20, "Low but confirmed", "PERSON", { confidence: 0.2, status: "confirmed" }),
      finding(40, "mail@x.org", "EMAIL"),
      finding(60, "labelled", "OTHER", labelled("CLIENT")),
      finding(70, "Anna"),
    ];
    expect(preview(detections, { types: ALL.filter((t) => t !== "EMAIL"), disabled: ["CLIENT"] })).toEqual([
      null,
      null,
      "[PERSON_1]",
      null,
      null,
      "[PERSON_2]",
    ]);
  });

  it("applies overrides across case and white space, not across types or missing blanks", () => {
    const labels = entityLabelMap([
      { pii_type: "PERSON", surface: "  anna\u00a0\tMÜLLER ", label: "CLIENT" },
      { pii_type: "ORGANIZATION", surface: "Acme GmbH", label: "PARTY" },
    ]);
    const detections = [
      finding(0, "Anna  Müller"),
      finding(20, "Acme GmbH", "PERSON"),
      finding(40, "AnnaMüller"),
      finding(60, "Anna\nMüller"),
    ];
    expect(preview(detections, { labels })).toEqual(["[CLIENT_1]", "[PERSON_1]", "[PERSON_2]", "[CLIENT_2]"]);
  });

  it("the later of two overrides with one key wins", () => {
    const labels = entityLabelMap([
      { pii_type: "PERSON", surface: "Anna", label: "FIRST" },
      { pii_type: "PERSON", surface: "ANNA", label: "SECOND" },
    ]);
    expect(preview([finding(0, "anna")], { labels })).toEqual(["[SECOND_1]"]);
  });
});

describe("normalizeSurface", () => {
  it.each([
    ["  Anna \u2003 Müller\n", "anna müller"],
    ["ÄÖÜ", "äöü"],
    ["", ""],
  ])("%j → %j", (input, expected) => expect(normalizeSurface(input)).toBe(expected));
});

describe("previewSegments", () => {
  it("replaces shown findings, keeps hidden ones as text, and clips before replacing", () => {
    const text = "Anna Müller wrote";
    const hidden = finding(0, "Anna Müller", "PERSON", { status: "rejected" });
    const shown = finding(5, "Müller wrote", "PERSON");
    const map = buildPreviewPlaceholders([hidden, shown], ALL, 0.5);
    const segments = previewSegments(text, 0, [hidden, shown], map);
    expect(segments.map((s) => [s.type, s.text])).toEqual([
      ["text", "Anna Müller"],
      ["detection", "[PERSON_1]"],
    ]);
  });

  it("shows a finding across a line feed in both lines", () => {
    const across = finding(3, "Anna\nMüller");
    const map = buildPreviewPlaceholders([across], ALL, 0.5);
    expect(previewSegments("To Anna", 0, [across], map).map((s) => s.text)).toEqual(["To ", "[PERSON_1]"]);
    expect(previewSegments("Müller.", 8, [across], map).map((s) => s.text)).toEqual(["[PERSON_1]", "."]);
  });
});
