import { journeyConditions, journeyStates, type JourneyFacts } from "./journey";

const facts = (changes: Partial<JourneyFacts> = {}): JourneyFacts => ({
  documentStatus: "loaded",
  stage: "idle",
  detections: [],
  anonymizedText: null,
  hasCopied: false,
  ...changes,
});

describe("journey strip", () => {
  it.each<[string, Partial<JourneyFacts>, string]>([
    ["no document", { documentStatus: "empty" }, "C...."],
    ["loaded, detection not complete", { stage: "patterns", detections: [{ status: "pending" }] }, "DC..."],
    ["detection failed", { stage: "error" }, "DC..."],
    ["detected (findings restored with the document)", { stage: "complete", detections: [{ status: "pending" }] }, "DDC.."],
    ["a finding confirmed", { stage: "complete", detections: [{ status: "pending" }, { status: "confirmed" }] }, "DDDC."],
    ["a finding rejected", { stage: "complete", detections: [{ status: "rejected" }] }, "DDDC."],
    ["anonymized without any review", { stage: "complete", detections: [{ status: "pending" }], anonymizedText: "[PERSON_1]" }, "DDDDC"],
    ["anonymized and copied", { stage: "complete", anonymizedText: "x", hasCopied: true }, "DDDDD"],
    ["copied alone marks every step done", { documentStatus: "empty", hasCopied: true }, "DDDDD"],
    ["anonymized while the stage is idle", { anonymizedText: "" }, "DDDDC"],
  ])("%s", (_, changes, expected) => {
    const states = journeyStates(journeyConditions(facts(changes)));
    expect(states.map((s) => ({ done: "D", current: "C", todo: "." })[s]).join("")).toBe(expected);
  });
});
