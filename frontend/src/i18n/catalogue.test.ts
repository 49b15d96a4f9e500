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
});
