// The backend's model download: its event stream and the numbers the
// download screen shows.
import type { ModelInfo } from "../api/models";
import type { SseFrame } from "../api/sseFrames";
import { formatNumber } from "../i18n/formatNumber";
import type { TranslationKey } from "../i18n/i18n";

export type ModelProgressStatus = "downloading" | "complete" | "error" | (string & {});

export interface ModelProgress {
  model_name: string;
  downloaded_bytes: number;
  total_bytes: number;
  status: ModelProgressStatus;
  percentage: number;
  message: string;
}

export interface StreamEvent {
  event: string;
  data: string;
}

const BYTES_PER_MB = 1_000_000;
const DEFAULT_FAILURE = "Download failed";

/**
 * The download's reading of one stream frame: of several data lines only the
 * last one counts (each carries one JSON record). Empty data gives null.
 */
export function modelDownloadEvent(frame: SseFrame): StreamEvent | null {
  const lines = frame.data.split("\n");
  const data = lines[lines.length - 1]!.trim();
  return data === "" ? null : { event: frame.event, data };
}

function asObject(value: unknown): Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

function numberOr(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

function textOr(value: unknown, fallback: string): string {
  return typeof value === "string" ? value : fallback;
}

/** What one stream event does to the screen; null for events the screen ignores. */
export type DownloadStep =
  | { kind: "progress"; entry: ModelProgress }
  | { kind: "complete"; failed: number };

/**
 * Reads one event against the progress so far. Data that is not JSON, and
 * events of other names, give null.
 */
export function readDownloadEvent(event: StreamEvent, progress: ReadonlyMap<string, ModelProgress>): DownloadStep | null {
  let data: Record<string, unknown>;
  try {
    data = asObject(JSON.parse(event.data));
  } catch {
    return null;
  }
  const modelName = textOr(data.model_name, "");
  switch (event.event) {
    case "model_progress":
      return {
        kind: "progress",
        entry: {
          model_name: modelName,
          downloaded_bytes: numberOr(data.downloaded_bytes, 0),
          total_bytes: numberOr(data.total_bytes, 0),
          status: textOr(data.status, "downloading"),
          percentage: numberOr(data.percentage, 0),
          message: textOr(data.message, ""),
        },
      };
    case "model_error":
      return {
        kind: "progress",
        entry: {
          model_name: modelName,
          downloaded_bytes: 0,
          total_bytes: progress.get(modelName)?.total_bytes ?? 0,
          status: "error",
          percentage: 0,
          message: textOr(data.message, DEFAULT_FAILURE),
        },
      };
    case "complete":
      return { kind: "complete", failed: numberOr(data.failed, 0) };
    default:
      return null;
  }
}

/** The largest `slm` model (the first of equals); every other `slm` is the compact fallback. */
export function mainModelName(models: Readonly<Record<string, ModelInfo>>): string | null {
  let main: string | null = null;
  let largest = -Infinity;
  for (const [name, model] of Object.entries(models)) {
    if (model.model_type === "slm" && model.size_mb > largest) {
      main = name;
      largest = model.size_mb;
    }
  }
  return main;
}

export function modelDisplayName(model: ModelInfo, isMainModel: boolean): TranslationKey {
  switch (model.model_type) {
    case "ner_flair_de":
      return "onboarding.models.flairDe";
    case "ner_flair_en":
      return "onboarding.models.flairEn";
    case "ner_gliner2":
    case "ner_gliner":
      return "onboarding.models.gliner2";
    case "slm":
      return isMainModel ? "onboarding.models.slm" : "onboarding.models.slmFallback";
    case "ocr":
      return "onboarding.models.ocr";
    default:
      return "onboarding.models.generic";
  }
}

/** 1000 MB and more in GB with one decimal, else the megabytes as they come; written as the language writes numbers. */
export function formatModelSize(megabytes: number, language: string): string {
  return megabytes >= 1000 ? `${formatNumber(megabytes / 1000, language, 1)} GB` : `${formatNumber(megabytes, language)} MB`;
}

export function isModelDone(model: ModelInfo, entry: ModelProgress | undefined): boolean {
  return model.downloaded || entry?.status === "complete";
}

export interface OverallProgress {
  /** Whole percent of the download's bytes; 0 when nothing is to be downloaded. */
  percentage: number;
  doneCount: number;
}

/**
 * Done bytes over total bytes of the models the status listed. A model
 * counts whole once downloaded or complete, by its reported bytes while it
 * downloads; the result never goes above 100 even when a model reports more
 * bytes than its listed size.
 */
export function overallProgress(
  models: Readonly<Record<string, ModelInfo>>,
  progress: ReadonlyMap<string, ModelProgress>,
): OverallProgress {
  let total = 0;
  let done = 0;
  let doneCount = 0;
  for (const [name, model] of Object.entries(models)) {
    const size = model.size_mb * BYTES_PER_MB;
    const entry = progress.get(name);
    total += size;
    if (isModelDone(model, entry)) {
      done += size;
      doneCount += 1;
    } else if (entry?.status === "downloading") {
      done += entry.downloaded_bytes;
    }
  }
  const percentage = total === 0 ? 0 : Math.min(100, Math.round((done / total) * 100));
  return { percentage, doneCount };
}

/**
 * Whether the status lists every model as downloaded (an empty list counts as
 * all); null when the answer has no readable model list.
 */
export function allModelsDownloaded(status: unknown): boolean | null {
  const models = (status as { models?: unknown } | null)?.models;
  if (typeof models !== "object" || models === null || Array.isArray(models)) return null;
  return Object.values(models).every((model) => (model as { downloaded?: unknown } | null)?.downloaded === true);
}
