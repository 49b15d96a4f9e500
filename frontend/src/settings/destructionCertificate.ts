import { toast } from "sonner";
import { ApiError, backendApi, type Project } from "../api";
import { saveExport } from "../bridge/saveBridge";
import { exportLanguage } from "../domain/exportLanguage";
import { credentialStoreTextOr } from "../i18n/credentialStoreText";
import { i18n } from "../i18n/i18n";
import { chooseExportTarget } from "../notices/chooseExportTarget";

/** "Q1/Q2: A\\B" → "Q1_Q2_ A_B_destruction-certificate.pdf": runs of path and drive separators become one "_". */
export function destructionCertificateFileName(projectName: string): string {
  return `${projectName.replace(/[/\\:]+/g, "_")}_destruction-certificate.pdf`;
}

/** True when the project's mapping was destroyed at least once. */
export function wasMappingDestroyed(project: Pick<Project, "mapping_destroyed_at">): boolean {
  return Boolean(project.mapping_destroyed_at);
}

/**
 * Saves the project's destruction certificate where the user chooses. The
 * place is asked for first, so a cancelled dialog fetches no certificate;
 * `setBusy` is raised only while the certificate is fetched and written.
 */
export async function saveDestructionCertificate(
  project: Pick<Project, "id" | "name">,
  setBusy: (busy: boolean) => void,
): Promise<void> {
  const target = await chooseExportTarget(destructionCertificateFileName(project.name));
  if (target === null) return;
  setBusy(true);
  try {
    const blob = await backendApi.projects.destructionCertificate(project.id, exportLanguage(i18n.language));
    const saved = await saveExport(target, { kind: "blob", blob });
    if (saved.saved) toast.success(i18n.t("destroyMapping.certificateDownloaded"));
  } catch (failure) {
    if (failure instanceof ApiError && failure.code === "DESTRUCTION_RECORD_NOT_FOUND") {
      toast.info(i18n.t("destroyMapping.certificateGone"));
    } else {
      toast.error(credentialStoreTextOr(failure, i18n.t("common.error")));
    }
  } finally {
    setBusy(false);
  }
}
