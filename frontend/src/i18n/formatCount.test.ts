import { formatCount } from "./formatCount";

describe("formatCount", () => {
  it.each([
    [0, "en", "0"],
    [999, "en", "999"],
    [1000, "en", "1,000"],
    [1039999, "en", "1,039,999"],
    [1039999, "de", "1.039.999"],
    [1039999, "de-AT", "1.039.999"],
    [1234567890, undefined, "1,234,567,890"],
    [-12345, "en", "-12,345"],
  ] as const)("%d in %s", (count, language, text) => {
    expect(formatCount(count, language)).toBe(text);
  });

  it("writes as the browser's own number format does for both languages", () => {
    for (const count of [7, 65536, 1048576, 98765432]) {
      expect(formatCount(count, "en")).toBe(count.toLocaleString("en"));
      expect(formatCount(count, "de")).toBe(count.toLocaleString("de"));
    }
  });
});
