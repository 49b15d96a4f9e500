import { LLM_INSTRUCTION_PREFIX, placeholderRuns } from "./placeholderRuns";

describe("LLM_INSTRUCTION_PREFIX", () => {
  it("is the instruction paragraph, a blank line, three hyphens and a blank line, byte for byte", () => {
    const expected =
      "IMPORTANT: The following text contains anonymized placeholders (e.g. [PERSON_1], [EMAIL_1], [ADDRESS_1]). You MUST preserve these placeholders exactly as written in your response. Do not attempt to guess or replace them with real data.\n\n---\n\n";
    expect(LLM_INSTRUCTION_PREFIX).toBe(expected);
    expect(new TextEncoder().encode(LLM_INSTRUCTION_PREFIX).length).toBe(expected.length);
  });
});

describe("placeholderRuns", () => {
  const marked = (text: string) =>
    placeholderRuns(text).map((run) => (run.isPlaceholder ? `<${run.text}>` : run.text)).join("");

  it.each([
    ["Dear [PERSON_1], see [BANK_ACCOUNT_3].", "Dear <[PERSON_1]>, see <[BANK_ACCOUNT_3]>."],
    ["[PERSON_12][EMAIL_1]", "<[PERSON_12]><[EMAIL_1]>"],
    ["[person_1] stays plain", "[person_1] stays plain"],
    ["[PERSON] and [PERSON_] and [PERSON_X]", "[PERSON] and [PERSON_] and [PERSON_X]"],
    ["[PERSON2_1] and [_PERSON_1]", "[PERSON2_1] and [_PERSON_1]"],
    ["[[MANDANT_1]]", "[<[MANDANT_1]>]"],
    ["", ""],
  ])("%j → %j", (text, expected) => {
    expect(marked(text)).toBe(expected);
  });

  it("leaves out empty plain runs and keeps the rest in order", () => {
    expect(placeholderRuns("[PERSON_1]\n[EMAIL_2]")).toEqual([
      { text: "[PERSON_1]", isPlaceholder: true },
      { text: "\n", isPlaceholder: false },
      { text: "[EMAIL_2]", isPlaceholder: true },
    ]);
  });
});
