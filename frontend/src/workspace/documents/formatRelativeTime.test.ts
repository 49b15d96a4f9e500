import { formatRelativeTime } from "./formatRelativeTime";

const NOW = Date.parse("2026-03-31T12:00:00Z");
const ago = (ms: number) => new Date(NOW - ms).toISOString();
const phrase = (value: number, unit: Intl.RelativeTimeFormatUnit) =>
  new Intl.RelativeTimeFormat(undefined, { numeric: "auto" }).format(value, unit);

describe("formatRelativeTime", () => {
  it.each<[string, number, string]>([
    ["30 seconds", 30_000, phrase(0, "minute")],
    ["a time in the future", -5 * 60_000, phrase(0, "minute")],
    ["1 minute", 60_000, phrase(-1, "minute")],
    ["59 minutes", 59 * 60_000 + 59_000, phrase(-59, "minute")],
    ["60 minutes", 60 * 60_000, phrase(-1, "hour")],
    ["23 hours", 23 * 3_600_000 + 59 * 60_000, phrase(-23, "hour")],
    ["24 hours", 24 * 3_600_000, phrase(-1, "day")],
    ["29 days", 29 * 86_400_000, phrase(-29, "day")],
  ])("%s ago", (_, elapsed, expected) => {
    expect(formatRelativeTime(ago(elapsed), NOW)).toBe(expected);
  });

  it("gives the plain date from 30 days on", () => {
    const time = ago(30 * 86_400_000);
    expect(formatRelativeTime(time, NOW)).toBe(new Date(time).toLocaleDateString());
  });
});
