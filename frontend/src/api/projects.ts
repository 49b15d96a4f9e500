import type { DocumentStatus } from "./documents";
import { route, withQuery } from "./paths";
import type { Transport } from "./transport";

export interface Project {
  id: string;
  name: string;
  has_mapping: boolean;
  document_count: number;
  mapping_destroyed_at: string | null;
}

export interface DocumentListItem {
  id: string;
  filename: string | null;
  mime_type: string;
  status: DocumentStatus;
  created_at: string;
}

export interface ProjectMappingInfo {
  entry_count: number;
}

export interface MappingDestroySummary {
  placeholders_destroyed?: number;
  affected_documents: number;
}

export type MappingExportFormat = "json" | "csv";

export function createProjectsApi(t: Transport) {
  return {
    async list(signal?: AbortSignal) {
      return t.requestJson<Project[]>("/projects", { signal });
    },

    async create(name: string) {
      return t.requestJson<Project>("/projects", { method: "POST", json: { name } });
    },

    async get(id: string, signal?: AbortSignal) {
      return t.requestJson<Project>(route`/projects/${id}`, { signal });
    },

    async update(id: string, name: string) {
      return t.requestJson<Project>(route`/projects/${id}`, { method: "PATCH", json: { name } });
    },

    async delete(id: string) {
      return t.requestJson<unknown>(route`/projects/${id}`, { method: "DELETE" });
    },

    async getDocuments(id: string, signal?: AbortSignal) {
      return t.requestJson<DocumentListItem[]>(route`/projects/${id}/documents`, { signal });
    },

    async getMapping(id: string) {
      return t.requestJson<ProjectMappingInfo>(route`/projects/${id}/mapping`);
    },

    async exportMapping(id: string, format: MappingExportFormat, lang: "de" | "en") {
      const query = new URLSearchParams({ format, lang });
      return t.requestBlob(withQuery(route`/projects/${id}/mapping/export`, query), "Mapping export failed");
    },

    async destroyMapping(id: string) {
      return t.requestJson<MappingDestroySummary>(route`/projects/${id}/mapping/destroy`, { method: "POST" });
    },

    async destructionCertificate(id: string, lang: "de" | "en") {
      const query = new URLSearchParams({ lang });
      return t.requestBlob(
        withQuery(route`/projects/${id}/mapping/destruction-certificate`, query),
        "Certificate download failed",
      );
    },
  };
}
