import type { PiiType } from "../../domain/piiTypes";
import { isDetectionVisible } from "../../domain/detectionVisibility";
import { AnonymizeCountIndex, anonymizeCounts } from "./anonymizeCounts";

function finding(pii_type: PiiType, status: string, confidence = 0.9, metadata_json: string | null = null) {
  return { pii_type, status, confidence, metadata_json };
}

const ALL: PiiType[] = ["PERSON", "EMAIL", "OTHER"];

describe("anonymizeCounts", () => {
  it.each([
    {
      name: "confirmed and pending visible findings are ready; rejected ones are counted apart",
      findings: [finding("PERSON", "confirmed"), finding("EMAIL", "pending"), finding("EMAIL", "rejected")],
      types: ALL,
      expected: { confirmed: 1, pending: 1, ready: 2, rejected: 1 },
    },
    {
      name: "rejected findings of a switched-off type still count as rejected",
      findings: [finding("EMAIL", "rejected"), finding("EMAIL", "rejected", 0.1), finding("PERSON", "pending")],
      types: ["PERSON"] as PiiType[],
      expected: { confirmed: 0, pending: 1, ready: 1, rejected: 2 },
    },
    {
      name: "pending findings below the threshold are not ready; a confirmed one below it is",
      findings: [finding("PERSON", "pending", 0.3), finding("EMAIL", "pending", 0.4), finding("EMAIL", "confirmed", 0.2)],
      types: ALL,
      expected: { confirmed: 1, pending: 0, ready: 1, rejected: 0 },
    },
    {
      name: "findings of a switched-off type or label are not ready, whatever their status",
      findings: [
        finding("EMAIL", "confirmed"),
        finding("OTHER", "confirmed", 0.9, JSON.stringify({ custom_label: "MANDANT" })),
        finding("OTHER", "pending", 0.9, JSON.stringify({ custom_label: "KUNDE" })),
      ],
      types: ["PERSON", "OTHER"] as PiiType[],
      labelsOff: ["MANDANT"],
      expected: { confirmed: 0, pending: 1, ready: 1, rejected: 0 },
    },
  ])("$name", ({ findings, types, labelsOff, expected }) => {
    expect(anonymizeCounts(findings, types, 0.5, labelsOff ?? [])).toEqual(expected);
  });
});

describe("AnonymizeCountIndex", () => {
  it("answers each threshold and filter as the rule for a single finding does", () => {
    const label = (name: string) => JSON.stringify({ custom_label: name });
    const findings = [
      ...[0.2, 0.45, 0.5, 0.5, 0.55, 0.9].map((confidence) => finding("PERSON", "pending", confidence)),
      finding("PERSON", "confirmed", 0.1),
      finding("EMAIL", "pending", 0.7),
      finding("EMAIL", "rejected", 0.99),
      finding("OTHER", "pending", 0.6, label("MANDANT")),
      finding("OTHER", "confirmed", 0.3),
    ];
    const index = AnonymizeCountIndex.of(findings);
    for (const threshold of [0, 0.2, 0.45, 0.5, 0.51, 0.9, 1]) {
      for (const [types, labelsOff] of [[ALL, []], [["PERSON"], []], [ALL, ["MANDANT"]]] as [PiiType[], string[]][]) {
        const visible = findings.filter((f) => isDetectionVisible(f, types, threshold, labelsOff));
        const confirmed = visible.filter((f) => f.status === "confirmed").length;
        const pending = visible.filter((f) => f.status === "pending").length;
        expect(index.counts(types, threshold, labelsOff), `threshold ${threshold}, types ${types}, labels off ${labelsOff}`).toEqual({
          confirmed,
          pending,
          ready: confirmed + pending,
          rejected: 1,
        });
      }
    }
  });
});
