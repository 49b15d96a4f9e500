import type { WorkspaceDetection } from "../../stores/detectionStore";
import {
  detectionLabels,
  documentWarnings,
  isRedetectPending,
  labelChoices,
  ruleFacts,
  viewerMode,
} from "./viewerState";

describe("viewer mode", () => {
  it.each([
    [{ text: null, documentId: "d", anonymizedText: null, stage: "complete" }, "none"],
    [{ text: "", documentId: "d", anonymizedText: "x", stage: "complete" }, "none"],
    [{ text: "t", documentId: "d", anonymizedText: "x", stage: "idle" }, "result"],
    [{ text: "t", documentId: "d", anonymizedText: "", stage: "complete" }, "result"],
    [{ text: "t", documentId: null, anonymizedText: "x", stage: "complete" }, "plain"],
    [{ text: "t", documentId: "d", anonymizedText: null, stage: "patterns" }, "review"],
    [{ text: "t", documentId: "d", anonymizedText: null, stage: "error" }, "review"],
    [{ text: "t", documentId: "d", anonymizedText: null, stage: "idle" }, "plain"],
  ] as const)("%j → %s", (facts, mode) => {
    expect(viewerMode(facts)).toBe(mode);
  });
});

describe("labels and the rule signature", () => {
  const other = (label: string | null, type = "OTHER") =>
    ({ pii_type: type, metadata_json: label === null ? null : JSON.stringify({ custom_label: label }) }) as WorkspaceDetection;

  it("collects the custom labels of OTHER findings, distinct and in code-unit order", () => {
    expect(detectionLabels([other("b"), other("B"), other("b"), other(null), other(""), other("a", "PERSON"), other("Ä")])).toEqual([
      "B",
      "b",
      "Ä",
    ]);
  });

  it("orders rule ids as text and keeps the labels of rules that are off", () => {
    const facts = ruleFacts([
      { id: "9", label: "ZED", enabled: true },
      { id: "10", label: null, enabled: true },
      { id: "2", label: "ACME", enabled: false },
      { id: "3", label: "", enabled: false },
    ]);
    expect(facts).toEqual({ labels: ["ACME", "ZED"], signature: "10,9" });
    expect(ruleFacts([{ id: "1", label: null, enabled: false }]).signature).toBe("");
    expect(labelChoices(["CLIENT", "ACME"], ["ACME", "ZED"])).toEqual(["ACME", "CLIENT", "ZED"]);
  });

  it.each([
    ["no recorded inputs", null, "10,9", false],
    ["rules not loaded yet", { language: "de", depth: "fast", ruleSig: "1" }, null, false],
    ["same inputs", { language: "both", depth: "thorough", ruleSig: "10,9" }, "10,9", false],
    ["other language", { language: "de", depth: "thorough", ruleSig: "10,9" }, "10,9", true],
    ["other depth", { language: "both", depth: "fast", ruleSig: "10,9" }, "10,9", true],
    ["other rules", { language: "both", depth: "thorough", ruleSig: "9,10" }, "10,9", true],
    ["a rule switched off", { language: "both", depth: "thorough", ruleSig: "10" }, "", true],
  ] as const)("re-detect pending: %s", (_, inputs, signature, pending) => {
    expect(isRedetectPending(inputs, { language: "both", depth: "thorough", ruleSignature: signature })).toBe(pending);
  });
});

describe("document warnings", () => {
  const minor = { code: "OCR_APPLIED_MINOR", message: "m" };
  const scanned = { code: "SCANNED_PAGES", message: "s" };
  it.each([
    ["no recognition", [scanned], "pdf_text", ["SCANNED_PAGES"]],
    ["no method", [], null, []],
    ["scanned PDF", [scanned], "pdf_ocr", ["OCR_APPLIED", "SCANNED_PAGES"]],
    ["another recognised method", [], "docx_images_ocr", ["OCR_APPLIED_PARTIAL"]],
    ["a recognition warning came along", [minor], "pdf_ocr", ["OCR_APPLIED_MINOR"]],
  ] as const)("%s", (_, warnings, method, codes) => {
    expect(documentWarnings(warnings, method).map((w) => w.code)).toEqual(codes);
  });
});
