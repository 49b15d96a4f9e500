import { describe, expect, it } from "vitest";
import { compareVersions, isNewerVersion } from "./versions";

describe("compareVersions", () => {
  it.each([
    ["1.0.10", "1.0.9", 1],
    ["1.0.9", "1.0.10", -1],
    ["1.0", "1.0.0", 0],
    ["2", "1.99.99", 1],
    ["1.1.0-beta", "1.1.0", -1],
    ["1.1.0", "1.1.0-beta", 1],
    ["1.1.0-beta.10", "1.1.0-beta.2", -1],
    ["1.1.0-rc-2", "1.1.0-rc-10", 1],
    ["1.1.0-beta", "1.1.0-beta", 0],
    ["v1.1.0", "1.0.8", 0],
    ["1..0", "1.0.0", 0],
    ["", "1.0.0", 0],
    [" 1.2.3 ", "1.2.3", 0],
    ["1.2.3abc", "1.2.3", 0],
    ["1. 3", "1.2", 1],
  ] as const)("%j vs %j gives %i", (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
  });

  it("offers only strictly newer versions", () => {
    expect(isNewerVersion("1.0.9", "1.0.8")).toBe(true);
    expect(isNewerVersion("1.0.8", "1.0.8")).toBe(false);
    expect(isNewerVersion("v2.0.0", "1.0.8")).toBe(false);
  });
});
