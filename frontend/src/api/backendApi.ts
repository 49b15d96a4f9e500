import { createAnonymizationApi } from "./anonymization";
import { createBatchesApi } from "./batches";
import { createCrashReportsApi } from "./crashReports";
import { createDetectionApi } from "./detection";
import { createDocumentsApi } from "./documents";
import { createEntityLabelsApi } from "./entityLabels";
import { createHealthApi } from "./health";
import { createModelsApi } from "./models";
import { createProcessingLogApi } from "./processingLog";
import { createProfilesApi } from "./profiles";
import { createProjectsApi } from "./projects";
import { createRulesApi } from "./rules";
import { createSecurityApi } from "./security";
import { createSettingsApi } from "./settings";
import { createTransport, type Transport } from "./transport";

/** The backend client over one transport; tests and tools may build their own. */
export function createBackendApi(transport: Transport) {
  return {
    documents: createDocumentsApi(transport),
    detection: createDetectionApi(transport),
    anonymization: createAnonymizationApi(transport),
    projects: createProjectsApi(transport),
    batches: createBatchesApi(transport),
    entityLabels: createEntityLabelsApi(transport),
    rules: createRulesApi(transport),
    profiles: createProfilesApi(transport),
    settings: createSettingsApi(transport),
    security: createSecurityApi(transport),
    processingLog: createProcessingLogApi(transport),
    crashReports: createCrashReportsApi(transport),
    models: createModelsApi(transport),
    health: createHealthApi(transport),
  };
}

export type BackendApi = ReturnType<typeof createBackendApi>;

/** The page's backend client: its own origin, its own identity. */
export const backendApi: BackendApi = createBackendApi(createTransport());
