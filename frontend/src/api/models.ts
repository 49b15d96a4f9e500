import type { Transport } from "./transport";

export interface ModelInfo {
  downloaded: boolean;
  /** ner_flair_de, ner_flair_en, ner_gliner2, ner_gliner, slm, ocr, or another kind. */
  model_type: string;
  size_mb: number;
}

export interface ModelsStatus {
  /** One member per model the backend needs, in the backend's order. */
  models: Record<string, ModelInfo>;
  total_download_mb: number;
}

export function createModelsApi(t: Transport) {
  return {
    async status() {
      return t.requestJson<ModelsStatus>("/models/status");
    },

    /** Starts the model download; the answer is its event stream (or a JSON error body). */
    async openDownloadStream(signal?: AbortSignal) {
      return t.openEventStream("/models/download", signal);
    },
  };
}
