import * as Tooltip from "@radix-ui/react-tooltip";
import { Eraser, FileText, Plus, Trash2 } from "lucide-react";
import { useId, useState, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { backendApi, type DocumentListItem } from "../../api";
import { credentialStoreTextOr } from "../../i18n/credentialStoreText";
import { confirmLeaveRunningDetection } from "../../stores/detectionRun";
import { useDocumentStore } from "../../stores/documentStore";
import { closeDocument, removeDocument } from "../../stores/workspaceActions";
import { useProjectStore } from "../../stores/projectStore";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { Spinner } from "../../ui/Spinner";
import { formatRelativeTime } from "./formatRelativeTime";
import "./documentList.css";
import { IconButton } from "../../ui/IconButton";
import { usePopupLayer } from "../../ui/popupLayer";

const PASTED_TEXT_NAME = "pasted-text.txt";

function displayName(item: DocumentListItem, pastedText: string): string {
  return !item.filename || item.filename === PASTED_TEXT_NAME ? pastedText : item.filename;
}

function iconTone(mimeType: string): "pdf" | "word" | "plain" {
  if (mimeType === "application/pdf") return "pdf";
  if (mimeType.includes("wordprocessingml")) return "word";
  return "plain";
}

const KNOWN_STATUSES = new Set(["uploaded", "detecting", "detected", "anonymized", "purged"]);

function IconAction({ label, onClick, children }: { label: string; onClick: () => void; children: ReactNode }) {
  const layer = usePopupLayer();
  return (
    <Tooltip.Root>
      <Tooltip.Trigger asChild>
        <IconButton label={label} hint={false} className="tavrin-document-row__action" onClick={onClick}>
          {children}
        </IconButton>
      </Tooltip.Trigger>
      <Tooltip.Portal container={layer}>
        <Tooltip.Content className="tavrin-tooltip" sideOffset={4}>
          {label}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}

interface Marked {
  item: DocumentListItem;
  name: string;
}

/** The current project's documents: open one, start a new one, delete or purge. */
export default function DocumentListSidebar() {
  const titleId = useId();
  const { t } = useTranslation();
  const documents = useProjectStore((state) => state.projectDocuments);
  const isLoading = useProjectStore((state) => state.isLoadingDocuments);
  const openId = useDocumentStore((state) => state.id);
  const [toDelete, setToDelete] = useState<Marked | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [toPurge, setToPurge] = useState<Marked | null>(null);
  const [purging, setPurging] = useState(false);
  const leaveText = t("detection.leaveRunningConfirm");

  const newDocument = async () => {
    if (!(await confirmLeaveRunningDetection(leaveText))) return;
    closeDocument();
  };

  const open = async (item: DocumentListItem) => {
    if (item.status === "purged") return;
    if (!(await confirmLeaveRunningDetection(leaveText, item.id))) return;
    void useDocumentStore.getState().loadDocument(item.id);
  };

  const confirmDelete = async () => {
    if (!toDelete) return;
    setDeleting(true);
    try {
      await removeDocument(toDelete.item.id);
      toast.success(t("toast.documentDeleted"));
    } catch (failure) {
      toast.error(credentialStoreTextOr(failure, t("toast.documentDeleteFailed")));
    }
    setDeleting(false);
    setToDelete(null);
  };

  const confirmPurge = async () => {
    if (!toPurge) return;
    const { id } = toPurge.item;
    setPurging(true);
    try {
      await backendApi.documents.purge(id, false);
      const project = useProjectStore.getState().currentProject;
      if (project) await useProjectStore.getState().loadProjectDocuments(project.id);
      if (useDocumentStore.getState().id === id) closeDocument();
      toast.success(t("toast.documentPurged"));
    } catch (failure) {
      toast.error(credentialStoreTextOr(failure, t("toast.documentPurgeFailed")));
    }
    setPurging(false);
    setToPurge(null);
  };

  const onRowKey = (event: KeyboardEvent<HTMLDivElement>, item: DocumentListItem) => {
    if (event.key !== "Enter" || event.target !== event.currentTarget) return;
    event.preventDefault();
    void open(item);
  };

  return (
    <aside className="tavrin-document-list" data-testid="document-list" aria-labelledby={titleId}>
      <div className="tavrin-document-list__header">
        <h2 id={titleId} className="tavrin-document-list__title">{t("documents.title")}</h2>
        <IconAction label={t("documents.newDocument")} onClick={() => void newDocument()}>
          <Plus size={16} aria-hidden />
        </IconAction>
      </div>
      <div className="tavrin-document-list__body">
        {isLoading ? (
          <div className="tavrin-document-list__loading">
            <Spinner size={16} />
          </div>
        ) : (
          <ul className="tavrin-document-list__rows">
            {documents.map((item) => {
              const name = displayName(item, t("documents.pastedText"));
              const purged = item.status === "purged";
              return (
                <li
                  key={item.id}
                  className="tavrin-document-row"
                  data-testid="document-row"
                  data-document-id={item.id}
                  data-open={item.id === openId}
                  data-purged={purged}
                >
                  <div
                    role="button"
                    tabIndex={0}
                    aria-disabled={purged || undefined}
                    className="tavrin-document-row__open"
                    onClick={() => void open(item)}
                    onKeyDown={(event) => onRowKey(event, item)}
                  >
                    <FileText size={16} aria-hidden className="tavrin-document-row__icon" data-tone={iconTone(item.mime_type)} />
                    <span className="tavrin-document-row__text">
                      <span className="tavrin-document-row__name" title={name}>
                        {name}
                      </span>
                      <span className="tavrin-document-row__meta">
                        <span
                          className="tavrin-status-dot"
                          data-status={KNOWN_STATUSES.has(item.status) ? item.status : "uploaded"}
                          aria-hidden
                        />
                        {purged ? t("documents.statusPurged") : formatRelativeTime(item.created_at)}
                      </span>
                    </span>
                  </div>
                  {!purged && (
                    <IconAction label={t("documents.purgeButton")} onClick={() => setToPurge({ item, name })}>
                      <Eraser size={14} aria-hidden />
                    </IconAction>
                  )}
                  <IconAction label={t("common.delete")} onClick={() => setToDelete({ item, name })}>
                    <Trash2 size={14} aria-hidden />
                  </IconAction>
                </li>
              );
            })}
          </ul>
        )}
      </div>
      <ConfirmDialog
        open={toDelete !== null}
        onOpenChange={(isOpen) => {
          if (!isOpen && !deleting) setToDelete(null);
        }}
        title={t("documents.deleteTitle")}
        description={t("documents.deleteConfirm", { name: toDelete?.name ?? "" })}
        confirmLabel={t("common.delete")}
        onConfirm={() => void confirmDelete()}
        busy={deleting}
        destructive
      />
      <ConfirmDialog
        open={toPurge !== null}
        onOpenChange={(isOpen) => {
          if (!isOpen && !purging) setToPurge(null);
        }}
        title={t("documents.purgeTitle")}
        description={t("documents.purgeConfirm", { name: toPurge?.name ?? "" })}
        confirmLabel={t("documents.purge")}
        onConfirm={() => void confirmPurge()}
        busy={purging}
        destructive
      />
    </aside>
  );
}
