import {
  ANY_TYPE,
  canSaveRule,
  CUSTOM_TYPE,
  EMPTY_RULE_FORM,
  newRuleRequest,
  RULE_PII_TYPES,
  typeChoices,
  withKind,
  type RuleForm,
} from "./ruleForm";

const form = (patch: Partial<RuleForm>): RuleForm => ({ ...EMPTY_RULE_FORM, ...patch });
const always = (patch: Partial<RuleForm>) => form({ kind: "always_flag", typeChoice: "PERSON", ...patch });

describe("the create dialog's save rule", () => {
  it.each<[string, RuleForm, boolean]>([
    ["a term of 2 characters", form({ term: "ab" }), true],
    ["a term of 1 character", form({ term: "a" }), false],
    ["two blanks and one letter count as one", form({ term: "  a" }), false],
    ["blanks around two letters are trimmed", form({ term: " ab " }), true],
    ["a term of 200 characters", form({ term: "a".repeat(200) }), true],
    ["two umlauts are two characters", form({ term: "äö" }), true],
    ["a pattern of 1 character", form({ ruleType: "regex", term: "x" }), true],
    ["an empty pattern", form({ ruleType: "regex", term: "   " }), false],
    ["a pattern of 500 characters", form({ ruleType: "regex", term: "a".repeat(500) }), true],
    ["never-flag for any type", form({ term: "ab", typeChoice: ANY_TYPE }), true],
    ["always-flag for any type", always({ term: "ab", typeChoice: ANY_TYPE }), false],
    ["always-flag as a PII type", always({ term: "ab" }), true],
    ["a custom type of 2 letters", always({ term: "ab", typeChoice: CUSTOM_TYPE, label: "AB" }), true],
    ["a custom type of 1 letter", always({ term: "ab", typeChoice: CUSTOM_TYPE, label: "A" }), false],
    ["a custom type of blanks around 1 letter", always({ term: "ab", typeChoice: CUSTOM_TYPE, label: " A " }), false],
    ["a custom type of 24 letters", always({ term: "ab", typeChoice: CUSTOM_TYPE, label: "A".repeat(24) }), true],
    ["a leftover label outside custom mode plays no part", always({ term: "ab", label: "A" }), true],
  ])("%s → %s", (_name, values, expected) => {
    expect(canSaveRule(values)).toBe(expected);
  });
});

describe("switching the kind moves the type choice", () => {
  it.each<[string, RuleForm, RuleForm["kind"], RuleForm["typeChoice"]]>([
    ["any type becomes OTHER for always-flag", form({ typeChoice: ANY_TYPE }), "always_flag", "OTHER"],
    ["OTHER stays when switching back", always({ typeChoice: "OTHER" }), "never_flag", "OTHER"],
    ["a custom type becomes any type for never-flag", always({ typeChoice: CUSTOM_TYPE }), "never_flag", ANY_TYPE],
    ["a PII type stays", form({ typeChoice: "EMAIL" }), "always_flag", "EMAIL"],
  ])("%s", (_name, values, kind, expected) => {
    expect(withKind(values, kind)).toMatchObject({ kind, typeChoice: expected });
  });

  it("offers any type only to never-flag rules and a custom type only to always-flag rules", () => {
    expect(typeChoices("never_flag")).toEqual([ANY_TYPE, ...RULE_PII_TYPES]);
    expect(typeChoices("always_flag")).toEqual([...RULE_PII_TYPES, CUSTOM_TYPE]);
    expect(RULE_PII_TYPES.slice(0, 5)).toEqual(["PERSON", "EMAIL", "PHONE", "ADDRESS", "IBAN"]);
    expect(new Set(RULE_PII_TYPES).size).toBe(22);
  });
});

describe("the request a saved form makes", () => {
  it.each<[string, RuleForm, object]>([
    ["any type", form({ term: " Kanzlei Weber " }), { term: "Kanzlei Weber", pii_type: null, label: null, whole_word: true }],
    ["a PII type", always({ term: "AZ", typeChoice: "CASE_NUMBER" }), { kind: "always_flag", pii_type: "CASE_NUMBER", label: null }],
    ["a custom type", always({ term: "AZ", typeChoice: CUSTOM_TYPE, label: " MANDANT " }), { pii_type: null, label: "MANDANT" }],
    [
      "a pattern keeps the whole-word value set in term mode",
      form({ term: "AZ-\\d{4}", ruleType: "regex", wholeWord: false, caseSensitive: true }),
      { rule_type: "regex", whole_word: false, case_sensitive: true },
    ],
  ])("%s", (_name, values, expected) => {
    expect(newRuleRequest(values)).toMatchObject(expected);
  });
});
