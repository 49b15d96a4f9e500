import type { MappingEntry } from "../../api";
import type { PiiType } from "../../domain/piiTypes";
import { groupMappingEntries, mappingFileName } from "./mappingGroups";

function entry(placeholder: string, pii_type: PiiType, label: string | null = null): MappingEntry {
  return { placeholder, original_text: placeholder.toLowerCase(), pii_type, occurrences: 1, label, superseded_by: null };
}

const summary = (mapping: MappingEntry[]) =>
  groupMappingEntries(mapping).map((g) => `${g.key}${g.isLabel ? `(${g.piiType})` : ""}:${g.entries.map((e) => e.placeholder).join(",")}`);

describe("groupMappingEntries", () => {
  it("groups by label, else type, largest first", () => {
    expect(
      summary([
        entry("[EMAIL_1]", "EMAIL"),
        entry("[MANDANT_1]", "PERSON", "MANDANT"),
        entry("[PERSON_1]", "PERSON"),
        entry("[PERSON_2]", "PERSON"),
        entry("[EMAIL_2]", "EMAIL"),
        entry("[PERSON_3]", "PERSON"),
      ]),
    ).toEqual(["PERSON:[PERSON_1],[PERSON_2],[PERSON_3]", "EMAIL:[EMAIL_1],[EMAIL_2]", "MANDANT(PERSON):[MANDANT_1]"]);
  });

  it("keeps groups of equal size in the order their first entries appear", () => {
    expect(
      summary([
        entry("[URL_1]", "URL"),
        entry("[IBAN_1]", "IBAN"),
        entry("[KUNDE_1]", "OTHER", "KUNDE"),
        entry("[IBAN_2]", "IBAN"),
        entry("[URL_2]", "URL"),
        entry("[KUNDE_2]", "OTHER", "KUNDE"),
      ]),
    ).toEqual(["URL:[URL_1],[URL_2]", "IBAN:[IBAN_1],[IBAN_2]", "KUNDE(OTHER):[KUNDE_1],[KUNDE_2]"]);
  });
});

describe("mappingFileName", () => {
  it.each([
    ["Acme/Legal:2024", "p1", "csv", "Acme_Legal_2024_mapping.csv"],
    ["a//b:\\c", "p1", "json", "a_b_c_mapping.json"],
    [null, "default", "json", "default_mapping.json"],
    ["", "p:2", "csv", "p_2_mapping.csv"],
  ])("%j (id %s, %s) → %s", (name, id, format, expected) => {
    expect(mappingFileName(name, id, format)).toBe(expected);
  });
});
