import * as Dialog from "@radix-ui/react-dialog";
import { useTranslation } from "react-i18next";
import type { RestorabilityReport } from "../api/anonymization";
import { Button } from "../ui/Button";
import { DialogCloseControl } from "../ui/DialogCloseControl";
import "../ui/dialog.css";
import "./dataPrivacy.css";
import { DialogContent } from "../ui/DialogContent";

export interface RestorabilityReportDialogProps {
  report: RestorabilityReport;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

const STATUS_TEXTS = {
  stale: "restorability.statusStale",
  drift: "restorability.statusDrift",
  restore_mismatch: "restorability.statusDrift",
  text_unreadable: "restorability.statusTextUnreadable",
} as const;

function statusText(status: string): (typeof STATUS_TEXTS)[keyof typeof STATUS_TEXTS] | null {
  return Object.hasOwn(STATUS_TEXTS, status) ? STATUS_TEXTS[status as keyof typeof STATUS_TEXTS] : null;
}

/**
 * What the check found, in three runs, each in the backend's order: mappings
 * destroyed by choice, mappings the key cannot open, then single documents.
 */
export function RestorabilityReportDialog({ report, open, onOpenChange }: RestorabilityReportDialogProps) {
  const { t } = useTranslation();
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="tavrin-dialog__overlay" />
        <DialogContent className="tavrin-dialog__content tavrin-restorability">
          <div>
            <Dialog.Title className="tavrin-dialog__title">{t("restorability.resultsTitle")}</Dialog.Title>
            <Dialog.Description className="tavrin-dialog__description">
              {t("restorability.resultsSummary", { ok: report.ok, checked: report.checked, count: report.checked })}
            </Dialog.Description>
          </div>
          <ul className="tavrin-restorability__list" data-testid="restorability-items">
            {report.destroyed_projects.map((project) => (
              <li key={`destroyed-${project.project_id}`} className="tavrin-restorability__card">
                <p className="tavrin-restorability__name">{project.project_name || project.project_id}</p>
                <p className="tavrin-restorability__line">
                  {t("restorability.destroyedInfo", { date: new Date(project.destroyed_at).toLocaleDateString() })}
                </p>
              </li>
            ))}
            {report.mapping_findings.map((finding) => (
              <li key={`mapping-${finding.project_id}`} className="tavrin-restorability__card" data-tone="amber">
                <p className="tavrin-restorability__name">{finding.project_name || finding.project_id}</p>
                <p className="tavrin-restorability__line">
                  {t("restorability.mappingUnreadable", { count: finding.affected_documents })}
                </p>
              </li>
            ))}
            {report.findings.map((finding) => {
              const status = statusText(finding.status);
              return (
                <li key={`document-${finding.document_id}`} className="tavrin-restorability__card">
                  <p className="tavrin-restorability__name">{finding.filename || t("restorability.untitledDocument")}</p>
                  {finding.project_name && <p className="tavrin-restorability__muted">{finding.project_name}</p>}
                  <p className="tavrin-restorability__muted">{status ? t(status) : ""}</p>
                </li>
              );
            })}
          </ul>
          <div className="tavrin-dialog__footer">
            <Button variant="ghost" onClick={() => onOpenChange(false)}>
              {t("common.close")}
            </Button>
          </div>
          <DialogCloseControl />
        </DialogContent>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
