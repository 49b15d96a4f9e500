import * as Dialog from "@radix-ui/react-dialog";
import type { TFunction } from "i18next";
import { Download, ShieldCheck, TriangleAlert } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { ApiError, backendApi, type MappingDestroySummary, type Project } from "../api";
import { showConfirmation } from "../bridge/hostBridge";
import { credentialStoreTextOr } from "../i18n/credentialStoreText";
import { useAnonymizationStore } from "../stores/anonymizationStore";
import { useEntityLabelStore } from "../stores/entityLabelStore";
import { useProjectStore } from "../stores/projectStore";
import { Button } from "../ui/Button";
import { DialogCloseControl } from "../ui/DialogCloseControl";
import { Spinner } from "../ui/Spinner";
import "../ui/dialog.css";
import { saveDestructionCertificate } from "./destructionCertificate";
import "./dataSafety.css";
import { DialogContent } from "../ui/DialogContent";

export interface DestroyMappingDialogProps {
  project: Project;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

/** The typed name unlocks destruction only when, trimmed, it is the project's name exactly. */
export function confirmsProjectName(typed: string, projectName: string): boolean {
  return typed.trim() === projectName;
}

function isMappingGone(failure: unknown): boolean {
  return failure instanceof ApiError && failure.code === "MAPPING_NOT_FOUND";
}

/** The list shows the mapping's new state; nobody waits for it. */
function reloadProjects(): void {
  void useProjectStore.getState().loadProjects();
}

/** The workspace forgets what it held of the current project's mapping. */
function forgetCurrentMapping(projectId: string): void {
  if (useProjectStore.getState().currentProject?.id !== projectId) return;
  useProjectStore.getState().setHasActiveMapping(false);
  useAnonymizationStore.getState().clearAnonymization();
  useEntityLabelStore.getState().clear();
}

/**
 * What a destruction did. The text counts two things: the entries pick its
 * singular or plural, and a single document picks a wording of its own.
 */
function doneSummaryText(summary: MappingDestroySummary, t: TFunction): string {
  const entries = summary.placeholders_destroyed ?? 0;
  const documents = summary.affected_documents;
  const context = documents === 1 ? "oneDocument" : undefined;
  return t("destroyMapping.doneSummary", { entries, documents, count: entries, context });
}

/**
 * Destroys a project's mapping for good, behind the typed project name and a
 * second, native question; afterwards it offers the destruction certificate.
 */
export function DestroyMappingDialog({ project, open, onOpenChange }: DestroyMappingDialogProps) {
  const { t } = useTranslation();
  const [typed, setTyped] = useState("");
  const [entryCount, setEntryCount] = useState<number | null>(null);
  const [busy, setBusy] = useState(false);
  const [summary, setSummary] = useState<MappingDestroySummary | null>(null);
  const [seenOpen, setSeenOpen] = useState(open);

  if (open !== seenOpen) {
    setSeenOpen(open);
    if (open) {
      setTyped("");
      setEntryCount(null);
      setSummary(null);
    }
  }

  const hasSummary = summary !== null;
  useEffect(() => {
    if (!open || hasSummary) return;
    let live = true;
    backendApi.projects.getMapping(project.id).then(
      (info) => {
        if (live) setEntryCount(info.entry_count);
      },
      (failure: unknown) => {
        if (!live || !isMappingGone(failure)) return;
        toast.info(t("destroyMapping.alreadyGone"));
        onOpenChange(false);
        reloadProjects();
      },
    );
    return () => {
      live = false;
    };
    // The count belongs to this opening and this project; a new callback changes neither.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, hasSummary, project.id]);

  const confirmed = confirmsProjectName(typed, project.name);

  const destroy = async () => {
    if (!confirmed || busy) return;
    if (!(await showConfirmation(t("destroyMapping.nativeConfirm", { name: project.name })))) return;
    setBusy(true);
    try {
      const result = await backendApi.projects.destroyMapping(project.id);
      setSummary(result);
      toast.success(t("destroyMapping.done", { count: result.placeholders_destroyed ?? 0 }));
      forgetCurrentMapping(project.id);
      reloadProjects();
    } catch (failure) {
      if (isMappingGone(failure)) {
        toast.info(t("destroyMapping.alreadyGone"));
        onOpenChange(false);
        reloadProjects();
      } else {
        toast.error(credentialStoreTextOr(failure, t("common.error")));
      }
    } finally {
      setBusy(false);
    }
  };

  // While a request runs, Escape, a click outside and the close control do nothing.
  const dismiss = (next: boolean) => {
    if (!next && busy) return;
    onOpenChange(next);
  };

  return (
    <Dialog.Root open={open} onOpenChange={dismiss}>
      <Dialog.Portal>
        <Dialog.Overlay className="tavrin-dialog__overlay" />
        <DialogContent className="tavrin-dialog__content" data-testid="destroy-mapping-dialog">
          {summary ? (
            <>
              <Dialog.Title className="tavrin-dialog__title tavrin-destroy__title">
                <ShieldCheck size={18} aria-hidden className="tavrin-destroy__done-icon" />
                {t("destroyMapping.doneTitle")}
              </Dialog.Title>
              <Dialog.Description className="tavrin-dialog__description">
                {doneSummaryText(summary, t)}
              </Dialog.Description>
              <p className="tavrin-settings__text">{t("destroyMapping.certificateHint")}</p>
              <div className="tavrin-dialog__footer">
                <Button variant="outline" onClick={() => onOpenChange(false)}>
                  {t("common.close")}
                </Button>
                <Button disabled={busy} onClick={() => void saveDestructionCertificate(project, setBusy)}>
                  {busy ? <Spinner size={14} /> : <Download size={14} aria-hidden />}
                  {t("destroyMapping.certificate")}
                </Button>
              </div>
            </>
          ) : (
            <>
              <Dialog.Title className="tavrin-dialog__title tavrin-destroy__title">
                <TriangleAlert size={18} aria-hidden className="tavrin-destroy__warning-icon" />
                {t("destroyMapping.title", { name: project.name })}
              </Dialog.Title>
              <Dialog.Description className="tavrin-dialog__description">{t("destroyMapping.explain")}</Dialog.Description>
              <ul className="tavrin-destroy__consequences">
                {entryCount !== null && <li>{t("destroyMapping.consequenceEntries", { count: entryCount })}</li>}
                <li>{t("destroyMapping.consequenceDeanon")}</li>
                <li>{t("destroyMapping.consequenceOriginals")}</li>
                <li className="tavrin-destroy__irreversible">{t("destroyMapping.consequenceIrreversible")}</li>
              </ul>
              <form
                className="tavrin-destroy__form"
                onSubmit={(event) => {
                  event.preventDefault();
                  void destroy();
                }}
              >
                <label className="tavrin-destroy__label" htmlFor="destroy-confirm-input">
                  {t("destroyMapping.typeToConfirm", { name: project.name })}
                </label>
                <input
                  id="destroy-confirm-input"
                  className="tavrin-input"
                  value={typed}
                  placeholder={project.name}
                  autoComplete="off"
                  spellCheck={false}
                  onChange={(event) => setTyped(event.target.value)}
                />
                <div className="tavrin-dialog__footer">
                  <Button variant="outline" disabled={busy} onClick={() => onOpenChange(false)}>
                    {t("common.cancel")}
                  </Button>
                  <Button type="submit" variant="destructive" disabled={!confirmed || busy}>
                    {busy && <Spinner size={14} />}
                    {t("destroyMapping.confirmButton")}
                  </Button>
                </div>
              </form>
            </>
          )}
          <DialogCloseControl />
        </DialogContent>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
