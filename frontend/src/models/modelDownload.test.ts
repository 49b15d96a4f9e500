import { describe, expect, it } from "vitest";
import type { ModelInfo } from "../api/models";
import { parseSseFrames } from "../api/sseFrames";
import {
  allModelsDownloaded,
  formatModelSize,
  mainModelName,
  modelDisplayName,
  overallProgress,
  modelDownloadEvent,
  readDownloadEvent,
  type ModelProgress,
} from "./modelDownload";

const model = (model_type: string, size_mb: number, downloaded = false): ModelInfo => ({ model_type, size_mb, downloaded });

const progress = (model_name: string, status: string, downloaded_bytes = 0, percentage = 0): ModelProgress => ({
  model_name,
  status,
  downloaded_bytes,
  total_bytes: 0,
  percentage,
  message: "",
});

describe("modelDownloadEvent", () => {
  it("reads frames by the event-stream rules", () => {
    const text = [
      "event: model_progress",
      'data: {"a":1}',
      "",
      ": a comment",
      "id: 7",
      "retry: 10",
      'data: {"first":true}',
      'data:   {"second":true}   ',
      "",
      "event: complete",
      "",
      "event: complete",
      "data:",
      "",
      'event:model_error\r\ndata:{"b":2}\r\n\r\n',
    ].join("\n");
    expect(parseSseFrames(text).map(modelDownloadEvent).filter(Boolean)).toEqual([
      { event: "model_progress", data: '{"a":1}' },
      { event: "message", data: '{"second":true}' },
      { event: "model_error", data: '{"b":2}' },
    ]);
  });
});

describe("readDownloadEvent", () => {
  const none = new Map<string, ModelProgress>();

  it("fills missing progress fields with their defaults", () => {
    expect(readDownloadEvent({ event: "model_progress", data: '{"model_name":"m"}' }, none)).toEqual({
      kind: "progress",
      entry: { model_name: "m", downloaded_bytes: 0, total_bytes: 0, status: "downloading", percentage: 0, message: "" },
    });
  });

  it("keeps the known total of a model that failed", () => {
    const before = new Map([["m", { ...progress("m", "downloading", 5), total_bytes: 99 }]]);
    expect(readDownloadEvent({ event: "model_error", data: '{"model_name":"m"}' }, before)).toEqual({
      kind: "progress",
      entry: { model_name: "m", downloaded_bytes: 0, total_bytes: 99, status: "error", percentage: 0, message: "Download failed" },
    });
  });

  it.each([
    ['{"failed":2}', 2],
    ["{}", 0],
  ])("reads complete %s", (data, failed) => {
    expect(readDownloadEvent({ event: "complete", data }, none)).toEqual({ kind: "complete", failed });
  });

  it("skips data that is not JSON and events of other names", () => {
    expect(readDownloadEvent({ event: "model_progress", data: "{not json" }, none)).toBeNull();
    expect(readDownloadEvent({ event: "message", data: "{}" }, none)).toBeNull();
  });
});

describe("overall progress", () => {
  it("counts downloaded models whole and downloading ones by their bytes", () => {
    const models = { a: model("ner_flair_de", 700, true), b: model("slm", 1500) };
    const entries = new Map([["b", progress("b", "downloading", 300_000_000, 20)]]);
    expect(overallProgress(models, entries)).toEqual({ percentage: 45, doneCount: 1 });
  });

  it("counts complete entries whole, ignores pending, failed and unknown names", () => {
    const models = { a: model("ocr", 100), b: model("ocr", 100), c: model("ocr", 200) };
    const entries = new Map([
      ["a", progress("a", "complete")],
      ["b", progress("b", "error", 50_000_000)],
      ["c", progress("c", "queued", 100_000_000)],
      ["x", progress("x", "downloading", 1e12)],
    ]);
    expect(overallProgress(models, entries)).toEqual({ percentage: 25, doneCount: 1 });
  });

  it("never goes above 100 and is 0 with nothing to download", () => {
    const models = { a: model("ocr", 100) };
    const over = new Map([["a", progress("a", "downloading", 250_000_000)]]);
    expect(overallProgress(models, over).percentage).toBe(100);
    expect(overallProgress({}, new Map())).toEqual({ percentage: 0, doneCount: 0 });
    expect(overallProgress({ z: model("ocr", 0) }, new Map()).percentage).toBe(0);
  });
});

describe("names and sizes", () => {
  it.each([
    [1000, "en", "1.0 GB"],
    [999, "en", "999 MB"],
    [2340, "en", "2.3 GB"],
    [12.5, "en", "12.5 MB"],
    [2340, "de", "2,3 GB"],
    [12.5, "de", "12,5 MB"],
  ])("formatModelSize(%d) in %s is %s", (mb, language, text) => {
    expect(formatModelSize(mb, language)).toBe(text);
  });

  it("labels the largest slm model as the main one, the first of equals winning", () => {
    expect(mainModelName({ small: model("slm", 900), big: model("slm", 2000), ocr: model("ocr", 5000) })).toBe("big");
    expect(mainModelName({ first: model("slm", 900), second: model("slm", 900) })).toBe("first");
    expect(mainModelName({ ocr: model("ocr", 1) })).toBeNull();
  });

  it.each([
    ["ner_flair_de", true, "onboarding.models.flairDe"],
    ["ner_flair_en", true, "onboarding.models.flairEn"],
    ["ner_gliner2", true, "onboarding.models.gliner2"],
    ["ner_gliner", true, "onboarding.models.gliner2"],
    ["slm", true, "onboarding.models.slm"],
    ["slm", false, "onboarding.models.slmFallback"],
    ["ocr", true, "onboarding.models.ocr"],
    ["future_kind", true, "onboarding.models.generic"],
  ])("names %s (main %s) by %s", (type, main, key) => {
    expect(modelDisplayName(model(type, 1), main)).toBe(key);
  });

  it.each([
    [{ models: {} }, true],
    [{ models: { a: { downloaded: true } } }, true],
    [{ models: { a: { downloaded: true }, b: { downloaded: false } } }, false],
    [{ models: { a: { downloaded: "true" } } }, false],
    [{}, null],
    [{ models: [] }, null],
    [null, null],
  ])("allModelsDownloaded(%j) is %s", (status, expected) => {
    expect(allModelsDownloaded(status)).toBe(expected);
  });
});
