import { entrySummary, formatRelativeTime, processingLogFileName } from "./processingLogView";

describe("entrySummary", () => {
  it.each([
    [{}, "–"],
    [{ project_id: "p1" }, "p1"],
    [{ project_id: "p1", project_name: "Client" }, "Client"],
    [{ document_id: "abc" }, "abc…"],
    [{ document_id: "0123456789abcdef" }, "01234567…"],
    [{ document_id: "0123456789", document_filename: "letter.pdf" }, "letter.pdf"],
    [
      { project_name: "Client", document_filename: "a.txt", details: { findings: 3, format: "pdf" } },
      "Client · a.txt · findings=3 · format=pdf",
    ],
  ])("%j reads %s", (fields, text) => {
    expect(entrySummary({ seq: 1, operation: "document_created", created_at: "", ...fields })).toBe(text);
  });
});

describe("formatRelativeTime", () => {
  const now = Date.parse("2025-03-10T12:00:00Z");
  const words = new Intl.RelativeTimeFormat(undefined, { numeric: "auto" });
  it.each([
    ["a few seconds in the future", "2025-03-10T12:00:05Z", words.format(0, "minute")],
    ["30 seconds ago", "2025-03-10T11:59:30Z", words.format(0, "minute")],
    ["5 minutes ago", "2025-03-10T11:55:00Z", words.format(-5, "minute")],
    ["3 hours ago", "2025-03-10T09:00:00Z", words.format(-3, "hour")],
    ["one day ago", "2025-03-09T11:00:00Z", words.format(-1, "day")],
    ["40 days ago", "2025-01-29T12:00:00Z", new Date("2025-01-29T12:00:00Z").toLocaleDateString()],
  ])("%s", (_label, timestamp, text) => {
    expect(formatRelativeTime(timestamp, now)).toBe(text);
  });
});

describe("processingLogFileName", () => {
  it("uses the date in UTC: 00:30 on 1 March two hours ahead of UTC is still 28 February", () => {
    expect(processingLogFileName("csv", new Date("2025-03-01T00:30:00+02:00"))).toBe("processing-log_2025-02-28.csv");
    expect(processingLogFileName("pdf", new Date("2024-03-01T00:30:00+02:00"))).toBe("processing-log_2024-02-29.pdf");
  });
});
