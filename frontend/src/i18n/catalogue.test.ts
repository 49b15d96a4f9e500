// @vitest-environment node
import de from "./de.json";
import en from "./en.json";

type Tree = { [key: string]: string | Tree };

function leaves(tree: Tree, prefix = ""): Map<string, unknown> {
  const found = new Map<string, unknown>();
  for (const [name, value] of Object.entries(tree)) {
    const key = prefix ? `${prefix}.${name}` : name;
    if (typeof value === "object" && value !== null) {
      for (const [k, v] of leaves(value, key)) found.set(k, v);
    } else {
      found.set(key, value);
    }
  }
  return found;
}

const placeholders = (text: string) => [...text.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]).sort();

const english = leaves(en as Tree);
const german = leaves(de as Tree);

describe("catalogue", () => {
  it("both languages hold the same keys", () => {
    expect([...german.keys()].sort()).toEqual([...english.keys()].sort());
  });

  it("every leaf is non-empty text", () => {
    for (const [key, text] of [...english, ...german]) {
      expect(typeof text, key).toBe("string");
      expect((text as string).trim(), key).not.toBe("");
    }
  });

  it("both languages fill the same placeholders", () => {
    for (const [key, text] of english) {
      expect(placeholders(german.get(key) as string), key).toEqual(placeholders(text as string));
    }
  });

  it("placeholders are plain words between double braces", () => {
    for (const [key, text] of [...english, ...german]) {
      const braces = (text as string).match(/\{\{[^}]*\}\}/g) ?? [];
      for (const brace of braces) expect(brace, key).toMatch(/^\{\{\w+\}\}$/);
    }
  });

  it("keys are two to four levels deep", () => {
    for (const key of english.keys()) {
      const depth = key.split(".").length;
      expect(depth >= 2 && depth <= 4, key).toBe(true);
    }
  });

  it("counted texts come in pairs", () => {
    for (const key of english.keys()) {
      const counted = /^(.*)_(one|other)$/.exec(key);
      if (!counted) continue;
      expect(english.has(`${counted[1]}_one`), key).toBe(true);
      expect(english.has(`${counted[1]}_other`), key).toBe(true);
    }
  });

  it("a text with a count has a singular, unless it reads right for every number", () => {
    const withoutSingular = [...english]
      .filter(([key, text]) => (text as string).includes("{{count}}") && !/_(one|other)$/.test(key))
      .map(([key]) => key);
    expect(withoutSingular.sort()).toEqual([...FITS_EVERY_COUNT].sort());
  });

  it("an English singular is not its plural", () => {
    for (const [key, text] of english) {
      const singular = /^(.*)_one$/.exec(key);
      if (singular) expect(text, key).not.toBe(english.get(`${singular[1]}_other`));
    }
  });
});

// Counted texts that read right for one as for many ("Accept all (1)",
// "1 rejected", "Detection complete: 1 found."), so they have no singular.
const FITS_EVERY_COUNT = [
  "detection.stages.detection_complete",
  "detection.stages.patterns_complete",
  "detection.stages.ner_complete",
  "review.acceptAll",
  "anonymize.rejectedCount",
];

const ELLIPSIS_AT_END = /(\.\.\.|…)$/;

// Agreed German texts that keep three dots; every other German text writes
// the ellipsis as one character.
const AGREED_THREE_DOTS = [
  "common.loading",
  "upload.pasteHint",
  "upload.extracting",
  "onboarding.backendNotReady",
  "onboarding.modelDownloading",
  "onboarding.allCompleteHint",
];

describe("ellipses", () => {
  it("a German text ends in an ellipsis exactly where its English text does", () => {
    for (const [key, text] of english) {
      expect(ELLIPSIS_AT_END.test(german.get(key) as string), key).toBe(ELLIPSIS_AT_END.test(text as string));
    }
  });

  it("German texts write the ellipsis as one character, the agreed ones aside", () => {
    const threeDots = [...german].filter(([, text]) => (text as string).includes("...")).map(([key]) => key);
    expect(threeDots.sort()).toEqual([...AGREED_THREE_DOTS].sort());
  });
});

// The words GLOSSARY.md retired, each with the forms and compounds it catches.
// JavaScript's \b only knows ASCII letters, so word edges are written with \p{L}.
const RETIRED_TERMS: { term: string; pattern: RegExp }[] = [
  // Fund, Funde, Fundes, Fundstelle, PII-Fund; not Befund, Fundament, Fundus, fundiert.
  { term: "Fund", pattern: /(?<!\p{L})Fund(?!ament|us|ier)\p{L}*/u },
  { term: "Kategorie", pattern: /\p{L}*kategori\p{L}*/iu },
  // Pseudonymisierung and pseudonymisiert are the legal terms and stay.
  { term: "Pseudonym", pattern: /\p{L}*pseudonym(?!isier)\p{L}*/iu },
  { term: "Schlüsselsicherung", pattern: /\p{L}*schlüssel-?sicherung\p{L}*/iu },
  { term: "manipulationssicher", pattern: /\p{L}*manipulationssicher\p{L}*/iu },
];

// Texts where a retired word means something else, with the word they may keep.
const KEPT_ON_PURPOSE: Record<string, string> = {
  // kinds of interactive PDF content, not PII types
  "anonymize.pdfInteractiveRemovedUnknown": "Kategorie",
};

function retiredTermsIn(text: string): { term: string; word: string }[] {
  return RETIRED_TERMS.flatMap(({ term, pattern }) => {
    const match = pattern.exec(text);
    return match ? [{ term, word: match[0] }] : [];
  });
}

describe("retired German terms", () => {
  it.each([
    ["Jeder Fund ist sichtbar.", ["Fund"]],
    ["Die Funde an der Fundstelle", ["Fund"]],
    ["ein PII-Fund", ["Fund"]],
    ["Arztbriefe und Befunde", []],
    ["auf fundierter Grundlage, dem Fundament", []],
    ["nicht in der Zuordnung gefunden", []],
    ["Kategorien wählen", ["Kategorie"]],
    ["nach Typkategorie", ["Kategorie"]],
    ["Eingabe (mit Pseudonymen)", ["Pseudonym"]],
    ["Aus der Pseudonymisierung wird Anonymisierung; pseudonymisierte Daten", []],
    ["Stellen Sie Ihr Schlüssel-Backup wieder her.", []],
    ["die passende Schlüsselsicherung", ["Schlüsselsicherung"]],
    ["ein lokales, manipulationssicheres Protokoll", ["manipulationssicher"]],
    ["Manipulationen sind erkennbar", []],
  ])("%s", (text, expected) => {
    expect(retiredTermsIn(text).map(({ term }) => term)).toEqual(expected);
  });

  it("the German catalogue uses none of them", () => {
    const offenders = [...german].flatMap(([key, text]) =>
      retiredTermsIn(text as string)
        .filter(({ term }) => KEPT_ON_PURPOSE[key] !== term)
        .map(({ word }) => `${key}: ${word}`),
    );
    expect(offenders).toEqual([]);
  });

  it("every text kept on purpose still holds its word", () => {
    for (const [key, term] of Object.entries(KEPT_ON_PURPOSE)) {
      expect(retiredTermsIn(german.get(key) as string).map((found) => found.term), key).toContain(term);
    }
  });
});
