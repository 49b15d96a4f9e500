import type { Transport } from "./transport";

export interface CrashReportStatus {
  /** Reports waiting to be sent at the next launch. */
  queued_count: number;
}

/** Complete example reports of each source, built by the code that builds real ones. */
export interface CrashReportSamples {
  samples: { backend: unknown; host: unknown; frontend: unknown };
}

export interface CrashReportFrame {
  file: string;
  line: number;
  function: string;
}

/** A frontend crash report: a cleaned stack, innermost frame first, nothing else. */
export interface FrontendCrashReport {
  frames: CrashReportFrame[];
}

export function createCrashReportsApi(t: Transport) {
  return {
    async status() {
      return t.requestJson<CrashReportStatus>("/crash-reports/status");
    },

    async samples() {
      return t.requestJson<CrashReportSamples>("/crash-reports/sample");
    },

    async enqueue(report: FrontendCrashReport) {
      return t.requestJson<unknown>("/crash-reports", {
        method: "POST",
        json: { frames: report.frames.map((f) => ({ file: f.file, line: f.line, function: f.function })) },
      });
    },
  };
}
