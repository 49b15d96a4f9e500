import { Download, FileText, ScrollText, ShieldCheck, Trash2 } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import type { Project } from "../api";
import { useProjectStore } from "../stores/projectStore";
import { Button } from "../ui/Button";
import { Select } from "../ui/Select";
import { Spinner } from "../ui/Spinner";
import { MappingExportButton } from "../workspace/result/MappingExportButton";
import { DestroyMappingDialog } from "./DestroyMappingDialog";
import { saveDestructionCertificate, wasMappingDestroyed } from "./destructionCertificate";
import { SettingsSection } from "./SettingsSection";
import "./dataSafety.css";

/**
 * The project the section shows: the picked one, else the current one, else
 * the first; none when the list is empty and no project is current.
 */
export function shownProject(projects: readonly Project[], current: Project | null, pickedId: string | null): Project | null {
  const wanted = pickedId ?? current?.id;
  return projects.find((project) => project.id === wanted) ?? current ?? projects[0] ?? null;
}

/** One project's mapping export, its destruction and the destruction certificate. */
export function ComplianceSection() {
  const { t } = useTranslation();
  const projects = useProjectStore((state) => state.projects);
  const currentProject = useProjectStore((state) => state.currentProject);
  const [pickedId, setPickedId] = useState<string | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [downloading, setDownloading] = useState(false);

  // The list may predate the last anonymization or destruction: the section shows the mapping as stored now.
  useEffect(() => {
    void useProjectStore.getState().loadProjects();
  }, []);

  const project = shownProject(projects, currentProject, pickedId);
  if (!project) return null;

  const destroyedAt = wasMappingDestroyed(project) ? new Date(project.mapping_destroyed_at!) : null;
  const downloadCertificate = () => void saveDestructionCertificate(project, setDownloading);

  return (
    <SettingsSection icon={ScrollText} title={t("settings.compliance")} hint={t("settings.complianceHint")}>
      <div className="tavrin-settings__stack">
        {projects.length > 1 && (
          <Select
            value={project.id}
            options={projects.map((candidate) => ({ value: candidate.id, label: candidate.name }))}
            onValueChange={setPickedId}
            label={t("settings.compliance")}
            width="16rem"
          />
        )}
        <div className="tavrin-settings__row">
          <MappingExportButton projectId={project.id} projectName={project.name} disabled={!project.has_mapping} />
          <p className="tavrin-settings__text">
            {t(project.has_mapping ? "exportMapping.hint" : "exportMapping.noMappingForProject")}
          </p>
        </div>
        {destroyedAt && !project.has_mapping ? (
          <div className="tavrin-compliance__destroyed" data-testid="mapping-destroyed">
            <p className="tavrin-compliance__destroyed-text">
              <ShieldCheck size={16} aria-hidden className="tavrin-destroy__done-icon" />
              {t("destroyMapping.destroyedOn", { date: destroyedAt.toLocaleString() })}
            </p>
            <Button variant="outline" size="sm" disabled={downloading} onClick={downloadCertificate}>
              {downloading ? <Spinner size={14} /> : <FileText size={14} aria-hidden />}
              {t("destroyMapping.certificate")}
            </Button>
          </div>
        ) : project.has_mapping ? (
          <div className="tavrin-settings__stack tavrin-compliance__destroy">
            <Button variant="destructive" size="sm" onClick={() => setDialogOpen(true)}>
              <Trash2 size={14} aria-hidden />
              {t("destroyMapping.action")}
            </Button>
            <p className="tavrin-settings__text">{t("destroyMapping.hint")}</p>
          </div>
        ) : (
          <p className="tavrin-settings__text">{t("destroyMapping.nothingToDestroy")}</p>
        )}
        {destroyedAt && project.has_mapping && (
          <p className="tavrin-settings__note">
            <Download size={14} aria-hidden />
            <button type="button" className="tavrin-text-button" onClick={downloadCertificate}>
              {t("destroyMapping.previousCertificate", { date: destroyedAt.toLocaleDateString() })}
            </button>
          </p>
        )}
      </div>
      <DestroyMappingDialog project={project} open={dialogOpen} onOpenChange={setDialogOpen} />
    </SettingsSection>
  );
}
