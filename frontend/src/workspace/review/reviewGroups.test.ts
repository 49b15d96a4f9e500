import { ALL_PII_TYPES, type PiiType } from "../../domain/piiTypes";
import type { WorkspaceDetection } from "../../stores/detectionStore";
import { groupDetections, groupItems, sourceLabel } from "./reviewGroups";

let nextId = 0;
function finding(pii_type: PiiType, extra: Partial<WorkspaceDetection> = {}): WorkspaceDetection {
  nextId += 1;
  return {
    id: `d${nextId}`,
    start: nextId * 10,
    end: nextId * 10 + 4,
    text: `t${nextId}`,
    pii_type,
    confidence: 0.9,
    source: "pattern",
    status: "pending",
    cluster_id: null,
    ...extra,
  };
}
const labelled = (label: string) => ({ metadata_json: JSON.stringify({ custom_label: label }) });
const ALL = [...ALL_PII_TYPES];

function summary(detections: WorkspaceDetection[], threshold = 0.5, types: string[] = ALL, disabled: string[] = []) {
  const { groups, possible, visibleCount } = groupDetections(detections, threshold, types, disabled);
  return {
    groups: groups.map((g) => [g.customLabel ?? g.type, g.detections.map((d) => d.id)]),
    possible: possible.map((d) => d.id),
    visibleCount,
  };
}

describe("groupDetections", () => {
  it("sets pending findings below the threshold apart as possible PII (0.45 vs 0.5)", () => {
    const low = finding("PERSON", { id: "low", confidence: 0.45 });
    const at = finding("PERSON", { id: "at", confidence: 0.5 });
    expect(summary([low, at])).toEqual({ groups: [["PERSON", ["at"]]], possible: ["low"], visibleCount: 1 });
    // Promoted, it joins its type group with its confidence.
    expect(summary([{ ...low, status: "confirmed" }, at]).groups).toEqual([["PERSON", ["low", "at"]]]);
  });

  it("keeps confirmed and rejected findings below the threshold in their group", () => {
    const detections = [
      finding("EMAIL", { id: "c", confidence: 0.2, status: "confirmed" }),
      finding("EMAIL", { id: "r", confidence: 0.2, status: "rejected" }),
    ];
    expect(summary(detections, 0.95)).toEqual({ groups: [["EMAIL", ["c", "r"]]], possible: [], visibleCount: 2 });
  });

  it("orders type groups canonically, then label groups by label; OTHER off keeps label groups", () => {
    const detections = [
      finding("OTHER", { id: "zeta", ...labelled("ZETA") }),
      finding("EMAIL", { id: "e" }),
      finding("OTHER", { id: "alpha", ...labelled("ALPHA") }),
      finding("PERSON", { id: "p" }),
      finding("OTHER", { id: "o" }),
      finding("OTHER", { id: "lowlabel", confidence: 0.1, ...labelled("ALPHA") }),
    ];
    expect(summary(detections)).toEqual({
      groups: [["PERSON", ["p"]], ["EMAIL", ["e"]], ["OTHER", ["o"]], ["ALPHA", ["alpha"]], ["ZETA", ["zeta"]]],
      possible: ["lowlabel"],
      visibleCount: 5,
    });
    const withoutOther = ALL.filter((t) => t !== "OTHER");
    expect(summary(detections, 0.5, withoutOther).groups.map((g) => g[0])).toEqual(["PERSON", "EMAIL", "ALPHA", "ZETA"]);
    expect(summary(detections, 0.5, ALL, ["ALPHA"])).toMatchObject({ groups: [["PERSON", ["p"]], ["EMAIL", ["e"]], ["OTHER", ["o"]], ["ZETA", ["zeta"]]], possible: [] });
  });

  it("leaves filtered findings out of possible PII too", () => {
    const low = finding("PHONE", { confidence: 0.1 });
    expect(summary([low], 0.5, ["PERSON"])).toEqual({ groups: [], possible: [], visibleCount: 0 });
  });

  it("counts a cluster once per group it appears in", () => {
    const detections = [
      finding("PERSON", { cluster_id: "k" }),
      finding("PERSON", { cluster_id: "k" }),
      finding("ORGANIZATION", { cluster_id: "k" }),
      finding("PERSON"),
    ];
    expect(summary(detections).visibleCount).toBe(3);
  });
});

describe("groupItems", () => {
  it("folds clusters, sorts by first start, clusters before singles at equal starts", () => {
    const detections = [
      finding("PERSON", { id: "solo", start: 5, cluster_id: null }),
      finding("PERSON", { id: "k2", start: 40, cluster_id: "k" }),
      finding("PERSON", { id: "k1", start: 5, cluster_id: "k" }),
      finding("PERSON", { id: "one", start: 1, cluster_id: "m" }),
      finding("PERSON", { id: "streamed", start: 2, cluster_id: undefined }),
    ];
    expect(groupItems(detections).map((item) => (item.kind === "single" ? item.detection.id : item.occurrences.map((d) => d.id)))).toEqual([
      "one",
      "streamed",
      ["k1", "k2"],
      "solo",
    ]);
  });
});

describe("sourceLabel", () => {
  const names: Record<string, string> = {
    "review.sourcePattern": "Pattern match",
    "review.sourceNer": "Model",
    "review.sourceSlm": "Model",
    "review.sourceManual": "Manual",
    "review.sourceRule": "Rule",
  };
  it.each([
    ["pattern", "Pattern match"],
    ["ner,slm", "Model"],
    [" pattern , , rule ", "Pattern match · Rule"],
    ["magic,ner", "magic · Model"],
    ["toString", "toString"],
    ["", ""],
  ])("%j → %j", (source, expected) => expect(sourceLabel(source, (key) => names[key]!)).toBe(expected));
});
