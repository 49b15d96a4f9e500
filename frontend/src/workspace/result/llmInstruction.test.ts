import { LLM_INSTRUCTION_PREFIX } from "./llmInstruction";

describe("LLM_INSTRUCTION_PREFIX", () => {
  it("is the instruction paragraph, a blank line, three hyphens and a blank line, byte for byte", () => {
    const expected =
      "IMPORTANT: The following text contains anonymized placeholders (e.g. [PERSON_1], [EMAIL_1], [ADDRESS_1]). You MUST preserve these placeholders exactly as written in your response. Do not attempt to guess or replace them with real data.\n\n---\n\n";
    expect(LLM_INSTRUCTION_PREFIX).toBe(expected);
    expect(new TextEncoder().encode(LLM_INSTRUCTION_PREFIX).length).toBe(expected.length);
  });
});
