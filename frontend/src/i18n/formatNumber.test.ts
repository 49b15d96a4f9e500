import { formatNumber } from "./formatNumber";

describe("formatNumber", () => {
  it.each([
    [0, "en", undefined, "0"],
    [999, "en", undefined, "999"],
    [1000, "en", undefined, "1,000"],
    [1039999, "en", undefined, "1,039,999"],
    [1039999, "de", undefined, "1.039.999"],
    [1039999, "de-AT", undefined, "1.039.999"],
    [1234567890, undefined, undefined, "1,234,567,890"],
    [-12345, "en", undefined, "-12,345"],
    [15.5, "en", undefined, "15.5"],
    [15.5, "de", undefined, "15,5"],
    [1234.25, "de", undefined, "1.234,25"],
    [1.234, "en", 1, "1.2"],
    [1.234, "de", 1, "1,2"],
    [1, "de", 1, "1,0"],
    [12345.67, "de", 1, "12.345,7"],
    [0.05, "en", 0, "0"],
  ] as const)("%d in %s with %s decimals", (value, language, fractionDigits, text) => {
    expect(formatNumber(value, language, fractionDigits)).toBe(text);
  });

  it("writes as the browser's own number format does for both languages", () => {
    for (const value of [7, 65536, 1048576, 98765432, 3.5, 1234.5]) {
      expect(formatNumber(value, "en")).toBe(value.toLocaleString("en"));
      expect(formatNumber(value, "de")).toBe(value.toLocaleString("de"));
    }
  });
});
