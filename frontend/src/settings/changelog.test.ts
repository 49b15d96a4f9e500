import { FALLBACK_VERSION } from "../bridge/updates";
import { compareVersions } from "../domain/versions";
import { CHANGELOG } from "./changelog";

describe("CHANGELOG", () => {
  it("starts with the application's version, the only entry without a date", () => {
    expect(CHANGELOG[0]!.version).toBe(FALLBACK_VERSION);
    expect(CHANGELOG.filter((entry) => entry.date === undefined).map((entry) => entry.version)).toEqual([FALLBACK_VERSION]);
  });

  it("lists versions and dates newest first", () => {
    for (let i = 1; i < CHANGELOG.length; i += 1) {
      const newer = CHANGELOG[i - 1]!;
      const older = CHANGELOG[i]!;
      expect(compareVersions(newer.version, older.version), `${newer.version} before ${older.version}`).toBeGreaterThan(0);
      if (newer.date) expect(newer.date > older.date!, `${newer.date} after ${older.date}`).toBe(true);
    }
    expect(CHANGELOG.at(-1)!.version).toBe("1.0.0");
  });

  it.each(CHANGELOG.map((entry) => [entry.version, entry] as const))("%s: well-formed lines in both languages", (_version, entry) => {
    expect(entry.version).toMatch(/^\d+\.\d+\.\d+$/);
    if (entry.date) expect(entry.date).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    expect(entry.en.length).toBeGreaterThan(0);
    expect(entry.de).toHaveLength(entry.en.length);
    for (const line of [...entry.en, ...entry.de]) expect(line).toMatch(/\.$/);
  });
});
