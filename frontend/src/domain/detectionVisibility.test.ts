// @vitest-environment node
import { customLabelOf, isDetectionVisible, type VisibilityFinding } from "./detectionVisibility";
import { ALL_PII_TYPES } from "./piiTypes";

const finding = (over: Partial<VisibilityFinding> = {}): VisibilityFinding => ({
  pii_type: "PERSON",
  confidence: 0.9,
  status: "pending",
  metadata_json: null,
  ...over,
});

const ALL = [...ALL_PII_TYPES];
const WITHOUT_OTHER = ALL.filter((t) => t !== "OTHER");
const LABELLED = JSON.stringify({ custom_label: "CLIENT" });

describe("isDetectionVisible", () => {
  it.each<[string, VisibilityFinding, readonly string[], number, readonly string[], boolean]>([
    ["a confident pending finding", finding(), ALL, 0.5, [], true],
    ["rejected, whatever else", finding({ status: "rejected", confidence: 1 }), ALL, 0, [], false],
    ["rejected and labelled", finding({ status: "rejected", pii_type: "OTHER", metadata_json: LABELLED }), ALL, 0, [], false],
    ["type switched off", finding(), ["EMAIL"], 0.5, [], false],
    ["confidence equal to the threshold", finding({ confidence: 0.5 }), ALL, 0.5, [], true],
    ["confidence just below the threshold", finding({ confidence: 0.49 }), ALL, 0.5, [], false],
    ["confirmed below the threshold", finding({ status: "confirmed", confidence: 0.2 }), ALL, 0.5, [], true],
    ["confirmed but type switched off", finding({ status: "confirmed" }), ["EMAIL"], 0.5, [], false],
    ["labelled OTHER with OTHER off", finding({ pii_type: "OTHER", metadata_json: LABELLED }), WITHOUT_OTHER, 0.5, [], true],
    ["labelled OTHER with its label off", finding({ pii_type: "OTHER", metadata_json: LABELLED }), ALL, 0.5, ["CLIENT"], false],
    ["labelled OTHER below the threshold", finding({ pii_type: "OTHER", metadata_json: LABELLED, confidence: 0.1 }), ALL, 0.5, [], false],
    ["OTHER with broken metadata follows OTHER", finding({ pii_type: "OTHER", metadata_json: "{oops" }), WITHOUT_OTHER, 0.5, [], false],
    ["OTHER with an empty label follows OTHER", finding({ pii_type: "OTHER", metadata_json: '{"custom_label":""}' }), WITHOUT_OTHER, 0.5, [], false],
    ["a label on another type is not consulted", finding({ metadata_json: LABELLED }), ["EMAIL"], 0.5, [], false],
    ["a label on another type does not hide it", finding({ metadata_json: LABELLED }), ALL, 0.5, ["CLIENT"], true],
  ])("%s", (_name, f, types, threshold, labels, visible) => {
    expect(isDetectionVisible(f, types, threshold, labels)).toBe(visible);
    expect(isDetectionVisible(f, new Set(types), threshold, new Set(labels))).toBe(visible);
  });

  it("takes no disabled labels when none are given", () => {
    expect(isDetectionVisible(finding({ pii_type: "OTHER", metadata_json: LABELLED }), [], 0.5)).toBe(true);
  });
});

describe("customLabelOf", () => {
  it.each<[string, string | null | undefined, string | null]>([
    ["a text label", LABELLED, "CLIENT"],
    ["absent", undefined, null],
    ["null", null, null],
    ["empty", "", null],
    ["not JSON", "{oops", null],
    ["not an object", '["CLIENT"]', null],
    ["JSON null", "null", null],
    ["label not text", '{"custom_label":7}', null],
    ["no label member", '{"other":"x"}', null],
  ])("%s", (_name, metadata, label) => {
    expect(customLabelOf({ metadata_json: metadata })).toBe(label);
  });

  it("parses each finding object once and a changed copy anew", () => {
    const parse = vi.spyOn(JSON, "parse");
    const original = finding({ pii_type: "OTHER", metadata_json: LABELLED });
    expect(customLabelOf(original)).toBe("CLIENT");
    expect(customLabelOf(original)).toBe("CLIENT");
    expect(parse).toHaveBeenCalledTimes(1);
    const changed = { ...original, metadata_json: JSON.stringify({ custom_label: "WITNESS" }) };
    expect(customLabelOf(changed)).toBe("WITNESS");
    parse.mockRestore();
  });
});
