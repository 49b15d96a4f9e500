// @vitest-environment node
import { parseInteractiveRemoved, parseWarningCodes, readExportResult } from "./exportResult";

const NONE = { links: 0, form_fields: 0, annotations: 0, active_content: 0, attachments: 0 };

describe("X-Tavrin-Interactive-Removed", () => {
  it.each([
    ["absent", null, { ...NONE, invalid: false }],
    ["links only", '{"links":2}', { ...NONE, links: 2, invalid: false }],
    [
      "all five",
      '{"links":1,"form_fields":2,"annotations":3,"active_content":4,"attachments":5}',
      { links: 1, form_fields: 2, annotations: 3, active_content: 4, attachments: 5, invalid: false },
    ],
    ["an empty object", "{}", { ...NONE, invalid: false }],
    ["whole number written with a fraction", '{"links":2.0}', { ...NONE, links: 2, invalid: false }],
    ["empty value", "", { ...NONE, invalid: true }],
    ["not JSON", "links=2", { ...NONE, invalid: true }],
    ["null", "null", { ...NONE, invalid: true }],
    ["a list", "[2]", { ...NONE, invalid: true }],
    ["a number", "2", { ...NONE, invalid: true }],
    ["an unknown key", '{"links":1,"scripts":1}', { ...NONE, invalid: true }],
    ["a negative count", '{"links":-1}', { ...NONE, invalid: true }],
    ["a fractional count", '{"annotations":1.5}', { ...NONE, invalid: true }],
    ["a count as text", '{"links":"2"}', { ...NONE, invalid: true }],
    ["a count beyond exact integers", '{"links":9007199254740993}', { ...NONE, invalid: true }],
    ["a null count", '{"links":null}', { ...NONE, invalid: true }],
  ])("%s", (_label, header, expected) => {
    expect(parseInteractiveRemoved(header)).toEqual(expected);
  });
});

describe("X-Tavrin-Warning-Codes", () => {
  it.each([
    ["absent", null, []],
    ["a list of codes", '["OCR_APPLIED","LAYOUT"]', ["OCR_APPLIED", "LAYOUT"]],
    ["a list with a number", '[1,"OCR_APPLIED",null]', ["OCR_APPLIED"]],
    ["an object", '{"code":"X"}', []],
    ["broken JSON", '["OCR', ["QUALITY_METADATA_INVALID"]],
    ["empty value", "", ["QUALITY_METADATA_INVALID"]],
  ])("%s", (_label, header, expected) => {
    expect(parseWarningCodes(header)).toEqual(expected);
  });
});

describe("export answer", () => {
  it("without any header: nothing adjusted, nothing removed, unverified", async () => {
    const result = await readExportResult(new Response("file"));
    expect(result).toMatchObject({
      layoutAdjusted: false,
      redactedScan: false,
      attachmentsReplaced: 0,
      interactiveRemoved: { ...NONE, invalid: false },
      qualityStatus: "unverified",
      warningCodes: [],
    });
    expect(await result.blob.text()).toBe("file");
  });

  it("reads every header", async () => {
    const result = await readExportResult(
      new Response("file", {
        headers: {
          "X-Tavrin-Layout-Adjusted": "1",
          "X-Tavrin-Redacted-Scan": "1",
          "X-Tavrin-Attachments-Replaced": "3",
          "X-Tavrin-Interactive-Removed": '{"form_fields":1}',
          "X-Tavrin-Quality-Status": "verified",
          "X-Tavrin-Warning-Codes": '["OCR_APPLIED"]',
        },
      }),
    );
    expect(result).toMatchObject({
      layoutAdjusted: true,
      redactedScan: true,
      attachmentsReplaced: 3,
      interactiveRemoved: { ...NONE, form_fields: 1, invalid: false },
      qualityStatus: "verified",
      warningCodes: ["OCR_APPLIED"],
    });
  });

  it.each([
    ["true", "0"],
    ["yes", "-2"],
    ["0", "1.5"],
    ["", "three"],
  ])("flag %j is false and count %j is 0", async (flag, count) => {
    const result = await readExportResult(
      new Response("", {
        headers: {
          "X-Tavrin-Layout-Adjusted": flag,
          "X-Tavrin-Redacted-Scan": flag,
          "X-Tavrin-Attachments-Replaced": count,
        },
      }),
    );
    expect(result.layoutAdjusted).toBe(false);
    expect(result.redactedScan).toBe(false);
    expect(result.attachmentsReplaced).toBe(0);
  });
});
