import { describe, expect, it } from "vitest";
import { DEMO_LETTERS } from "./demoLetters";
import { buildFixtureAnonymization, locateOccurrence, TOUR_WORLDS, tourWorldFor } from "./tourWorld";

// The whole anonymized letter: a fixture that lands on the wrong occurrence
// (or inside another word) changes it.
const GOLDEN: Record<"de" | "en", string> = {
  de: [
    "Brandt & Lehmann PartG mbB",
    "Rechtsanwälte",
    "[ADDRESS_1]",
    "",
    "Herrn",
    "[PERSON_1]",
    "[ADDRESS_2]",
    "[ADDRESS_3]",
    "",
    "Köln, 14.03.2025",
    "Aktenzeichen: [CASE_1]",
    "",
    "Sehr geehrter Herr [PERSON_1],",
    "",
    "in Sachen [PERSON_1] ./. [ORG_1] bestätigen wir den Eingang",
    "Ihrer Unterlagen. Der Betrag von [MONETARY_VALUE_1] ist unserem Konto",
    "[IBAN_1] gutgeschrieben worden.",
    "",
    "Bei Rückfragen erreichen Sie den Unterzeichner per E-Mail unter",
    "[EMAIL_1] oder telefonisch unter [PHONE_1].",
    "",
    "Für den Antrag beim Grundbuchamt benötigen wir noch die Bestätigung Ihres",
    "Geburtsdatums: [DATE_1].",
    "",
    "Mit freundlichen Grüßen",
    "",
    "[PERSON_2]",
    "Rechtsanwalt",
  ].join("\n"),
  en: [
    "Ashford & Reid LLP",
    "Solicitors",
    "[ADDRESS_1]",
    "",
    "Mrs [PERSON_1]",
    "[ADDRESS_2]",
    "[ADDRESS_3]",
    "",
    "Leeds, 14 March 2025",
    "Our reference: [CASE_1]",
    "",
    "Dear Mrs [PERSON_1],",
    "",
    "In the matter of [PERSON_1] v [ORG_1], we confirm that your",
    "documents have arrived and that [MONETARY_VALUE_1] has been credited to our account",
    "[IBAN_1].",
    "",
    "Should you have any questions, please contact the undersigned by e-mail at",
    "[EMAIL_1] or by telephone on [PHONE_1].",
    "",
    "For the registration with HM Land Registry we still need you to confirm your",
    "date of birth: [DATE_1].",
    "",
    "Yours sincerely",
    "",
    "[PERSON_2]",
    "Solicitor",
  ].join("\n"),
};

const PLACEHOLDERS = [
  ["[ADDRESS_1]", 1, "tour-entity-0"],
  ["[PERSON_1]", 3, "tour-cluster-client"],
  ["[ADDRESS_2]", 1, "tour-entity-2"],
  ["[ADDRESS_3]", 1, "tour-entity-3"],
  ["[CASE_1]", 1, "tour-entity-4"],
  ["[ORG_1]", 1, "tour-entity-5"],
  ["[MONETARY_VALUE_1]", 1, "tour-entity-6"],
  ["[IBAN_1]", 1, "tour-entity-7"],
  ["[EMAIL_1]", 1, "tour-entity-8"],
  ["[PHONE_1]", 1, "tour-entity-9"],
  ["[DATE_1]", 1, "tour-entity-10"],
  ["[PERSON_2]", 1, "tour-entity-11"],
];

describe.each(["de", "en"] as const)("the %s demo world", (language) => {
  const world = TOUR_WORLDS[language];
  const fixtures = DEMO_LETTERS[language].fixtures;

  it("anonymizes the letter to the golden text", () => {
    expect(world.anonymizedText).toBe(GOLDEN[language]);
  });

  it("replaces 14 findings in 12 entities with the fixed placeholders", () => {
    expect(world.stats).toEqual({
      total_replacements: 14,
      unique_entities: 12,
      pii_types_found: ["ADDRESS", "PERSON", "CASE_NUMBER", "ORGANIZATION", "MONETARY_VALUE", "IBAN", "EMAIL", "PHONE", "DATE"],
    });
    expect(world.mapping.map((entry) => [entry.placeholder, entry.occurrences])).toEqual(
      PLACEHOLDERS.map(([placeholder, occurrences]) => [placeholder, occurrences]),
    );
    expect(world.clusters.map((cluster) => [cluster.placeholder, cluster.id])).toEqual(
      PLACEHOLDERS.map(([placeholder, , id]) => [placeholder, id]),
    );
  });

  it("gives the recipient's three mentions one placeholder and the signer another", () => {
    const recipient = world.clusters[1]!;
    const [fullName, surname] = [fixtures[2]!.surface, fixtures[8]!.surface];
    expect(recipient.member_texts).toEqual([fullName, surname, surname]);
    expect(fullName.endsWith(` ${surname}`)).toBe(true);
    expect(world.mapping[1]!.original_text).toBe(fullName);
    expect(world.mapping[11]!.original_text).toBe(fixtures[16]!.surface);
  });

  it("locates 17 findings by start, each at its own surface", () => {
    expect(world.detections).toHaveLength(17);
    const starts = world.detections.map((d) => d.start);
    expect(starts).toEqual([...starts].sort((a, b) => a - b));
    for (const d of world.detections) {
      expect(world.text.slice(d.start, d.end)).toBe(d.text);
      expect([d.original_start, d.original_end]).toEqual([d.start, d.end]);
    }
    // The sender's city in the place-and-date line, not inside the address.
    const city = world.detections.find((d) => d.id === "tour-det-5")!;
    expect(world.text.slice(city.start, city.end + 2)).toBe(`${city.text}, `);
  });

  it("keeps its lines under 80 characters", () => {
    for (const line of world.text.split("\n")) expect(line.length).toBeLessThan(80);
  });

  it("answers as an AI assistant with exactly three placeholders and none of the letter's values", () => {
    expect(world.aiResponse.match(/\[[A-Z_]+_\d+\]/g)).toEqual(["[PERSON_1]", "[IBAN_1]", "[CASE_1]"]);
    for (const entry of world.mapping) expect(world.aiResponse).not.toContain(entry.original_text);
  });
});

describe("locating a fixture", () => {
  it.each([
    ["first occurrence", "anna and anna", "anna", 0, 0],
    ["second occurrence", "anna and anna", "anna", 1, 9],
    ["overlapping occurrences count", "aaa", "aa", 1, 1],
  ])("%s", (_name, text, surface, occurrence, expected) => {
    expect(locateOccurrence(text, surface, occurrence)).toBe(expected);
  });

  it("fails on an occurrence the letter does not have", () => {
    expect(() => locateOccurrence("anna", "anna", 1)).toThrow(
      'Tour fixture: occurrence 1 of "anna" not found in the demo letter',
    );
  });

  it("replaces only confirmed findings and confident pending ones", () => {
    const result = buildFixtureAnonymization("A B C D", [
      { surface: "A", type: "PERSON", confidence: 0.9, status: "rejected" },
      { surface: "B", type: "PERSON", confidence: 0.1, status: "confirmed" },
      { surface: "C", type: "PERSON", confidence: 0.49 },
      { surface: "D", type: "PERSON", confidence: 0.5 },
    ]);
    expect(result.anonymizedText).toBe("A [PERSON_1] C [PERSON_2]");
  });
});

describe("the world for a language", () => {
  it.each([
    ["de", "de"],
    ["de-AT", "de"],
    ["DE", "de"],
    ["en", "en"],
    ["fr", "en"],
    [undefined, "en"],
  ] as const)("%s gets the %s world", (language, expected) => {
    expect(tourWorldFor(language)).toBe(TOUR_WORLDS[expected]);
  });
});
