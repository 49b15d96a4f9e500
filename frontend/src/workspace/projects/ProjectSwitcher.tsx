import * as Dialog from "@radix-ui/react-dialog";
import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { ChevronDown, FolderOpen, Pencil, Plus, Trash2 } from "lucide-react";
import { useState, type FormEvent, type SyntheticEvent } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import type { Project } from "../../api";
import { confirmLeaveRunningDetection } from "../../stores/detectionRun";
import { documentErrorMessage } from "../../stores/documentStore";
import { DEFAULT_PROJECT_ID, useProjectStore } from "../../stores/projectStore";
import { Button } from "../../ui/Button";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import "../../ui/dialog.css";
import "./projectSwitcher.css";
import { IconButton } from "../../ui/IconButton";
import { deleteProject, switchProject } from "../../stores/workspaceActions";
import { DialogContent } from "../../ui/DialogContent";
import { usePopupLayer } from "../../ui/popupLayer";

/** A failed create, rename or delete says why; the dialog stays open so nothing typed is lost. */
function showFailure(error: unknown): void {
  toast.error(documentErrorMessage(error, "common.error"));
}

/** Keeps a press on an entry's own buttons from choosing the entry. */
function keepFromEntry(event: SyntheticEvent) {
  event.stopPropagation();
}

/** The header's control for the current project: switch, create, rename, delete. */
export function ProjectSwitcher() {
  const layer = usePopupLayer();
  const { t } = useTranslation();
  const projects = useProjectStore((state) => state.projects);
  const current = useProjectStore((state) => state.currentProject);
  const [menuOpen, setMenuOpen] = useState(false);
  const [creating, setCreating] = useState(false);
  const [renaming, setRenaming] = useState<Project | null>(null);
  const [newName, setNewName] = useState("");
  const [renameBusy, setRenameBusy] = useState(false);
  const [deleting, setDeleting] = useState<Project | null>(null);
  const [deleteBusy, setDeleteBusy] = useState(false);
  const leaveText = t("detection.leaveRunningConfirm");

  const openMenu = (open: boolean) => {
    setMenuOpen(open);
    if (open) void useProjectStore.getState().loadProjects();
  };

  const select = async (projectId: string) => {
    if (!(await confirmLeaveRunningDetection(leaveText))) return;
    await switchProject(projectId);
  };

  const create = async () => {
    if (!(await confirmLeaveRunningDetection(leaveText))) return;
    setCreating(true);
    try {
      const project = await useProjectStore.getState().createProject(t("projects.defaultProject"));
      await switchProject(project.id);
      toast.success(t("toast.projectCreated"));
    } catch (error) {
      showFailure(error);
    }
    setCreating(false);
  };

  const startRename = (project: Project) => {
    setMenuOpen(false);
    setNewName(project.name);
    setRenaming(project);
  };

  const closeRename = () => {
    setRenaming(null);
    setNewName("");
  };

  const rename = async (event: FormEvent) => {
    event.preventDefault();
    const name = newName.trim();
    if (!renaming || name === "" || renameBusy) return;
    setRenameBusy(true);
    try {
      await useProjectStore.getState().renameProject(renaming.id, name);
      toast.success(t("toast.projectRenamed"));
      closeRename();
    } catch (error) {
      showFailure(error);
    }
    setRenameBusy(false);
  };

  const startDelete = (project: Project) => {
    setMenuOpen(false);
    setDeleting(project);
  };

  const confirmDelete = async () => {
    if (!deleting) return;
    setDeleteBusy(true);
    try {
      await deleteProject(deleting.id);
      toast.success(t("toast.projectDeleted"));
      setDeleting(null);
    } catch (error) {
      showFailure(error);
    }
    setDeleteBusy(false);
  };

  const dialogs = (
    <>
      <Dialog.Root open={renaming !== null} onOpenChange={(open) => !open && closeRename()}>
        <Dialog.Portal>
          <Dialog.Overlay className="tavrin-dialog__overlay" />
          <DialogContent className="tavrin-dialog__content" aria-describedby={undefined}>
            <Dialog.Title className="tavrin-dialog__title">{t("projects.renameProject")}</Dialog.Title>
            <form className="tavrin-project-rename" onSubmit={(event) => void rename(event)}>
              <input
                className="tavrin-input"
                value={newName}
                placeholder={t("projects.projectName")}
                aria-label={t("projects.projectName")}
                onChange={(event) => setNewName(event.target.value)}
                autoFocus
              />
              <div className="tavrin-dialog__footer">
                <Dialog.Close asChild>
                  <Button variant="outline">{t("common.cancel")}</Button>
                </Dialog.Close>
                <Button type="submit" disabled={newName.trim() === "" || renameBusy}>
                  {t("common.rename")}
                </Button>
              </div>
            </form>
          </DialogContent>
        </Dialog.Portal>
      </Dialog.Root>
      <ConfirmDialog
        open={deleting !== null}
        onOpenChange={(open) => {
          if (!open && !deleteBusy) setDeleting(null);
        }}
        title={t("projects.deleteProject")}
        description={t("projects.deleteConfirm", { name: deleting?.name ?? "" })}
        confirmLabel={t("common.delete")}
        onConfirm={() => void confirmDelete()}
        busy={deleteBusy}
        destructive
      />
    </>
  );

  if (projects.length <= 1) {
    return (
      <>
        <Button variant="outline" size="sm" disabled={creating} onClick={() => void create()} data-testid="project-new">
          <Plus size={14} aria-hidden />
          {t("projects.newProject")}
        </Button>
        {dialogs}
      </>
    );
  }

  return (
    <>
      <DropdownMenu.Root open={menuOpen} onOpenChange={openMenu} modal={false}>
        <DropdownMenu.Trigger asChild>
          <Button variant="outline" size="sm" className="tavrin-project-trigger" data-testid="project-switcher">
            <FolderOpen size={14} aria-hidden />
            <span className="tavrin-project-trigger__name">{current?.name ?? "—"}</span>
            <ChevronDown size={14} aria-hidden />
          </Button>
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal container={layer}>
          <DropdownMenu.Content className="tavrin-menu tavrin-project-menu" align="end" sideOffset={4}>
            <DropdownMenu.Label className="tavrin-project-menu__heading">{t("projects.switchProject")}</DropdownMenu.Label>
            <DropdownMenu.Separator className="tavrin-project-menu__separator" />
            {projects.map((project) => (
              <DropdownMenu.Item
                key={project.id}
                className="tavrin-menu-item tavrin-project-entry"
                data-current={project.id === current?.id}
                data-testid="project-entry"
                onSelect={() => void select(project.id)}
              >
                <span className="tavrin-project-entry__text">
                  <span className="tavrin-project-entry__name">{project.name}</span>
                  <span className="tavrin-project-entry__count">{t("projects.documents", { count: project.document_count })}</span>
                </span>
                {project.id !== DEFAULT_PROJECT_ID && (
                  <span className="tavrin-project-entry__actions">
                    <IconButton
                      label={t("common.rename")}
                      className="tavrin-project-entry__action"
                      onPointerDown={keepFromEntry}
                      onPointerUp={keepFromEntry}
                      onClick={(event) => {
                        keepFromEntry(event);
                        startRename(project);
                      }}
                    >
                      <Pencil size={12} aria-hidden />
                    </IconButton>
                    <IconButton
                      label={t("common.delete")}
                      className="tavrin-project-entry__action"
                      onPointerDown={keepFromEntry}
                      onPointerUp={keepFromEntry}
                      onClick={(event) => {
                        keepFromEntry(event);
                        startDelete(project);
                      }}
                    >
                      <Trash2 size={12} aria-hidden />
                    </IconButton>
                  </span>
                )}
              </DropdownMenu.Item>
            ))}
            <DropdownMenu.Separator className="tavrin-project-menu__separator" />
            <DropdownMenu.Item className="tavrin-menu-item" disabled={creating} onSelect={() => void create()}>
              <Plus size={14} aria-hidden />
              {t("projects.newProject")}
            </DropdownMenu.Item>
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
      {dialogs}
    </>
  );
}
