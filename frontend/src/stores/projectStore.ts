import { create } from "zustand";
import { ApiError, backendApi, isAbortError, isCredentialStoreUnavailable, LatestOperation, type DocumentListItem, type Project } from "../api";

/** The fallback project: chosen when nothing else applies, never renamed or deleted. */
export const DEFAULT_PROJECT_ID = "default";

interface ProjectFields {
  /** In the backend's order, new ones in front. */
  projects: Project[];
  currentProject: Project | null;
  hasActiveMapping: boolean;
  isLoading: boolean;
  projectDocuments: DocumentListItem[];
  isLoadingDocuments: boolean;
  /** The backend reported that the database key must be restored. */
  keyRecoveryNeeded: boolean;
  /** The backend reported that the system credential store, which keeps its key, does not answer. */
  credentialStoreUnavailable: boolean;
  /** The first project-list load has ended, with or without success. */
  initialLoadComplete: boolean;
}

interface ProjectState extends ProjectFields {
  loadProjects: () => Promise<void>;
  /**
   * The project's part of switching, deleting a project and removing a
   * document: the workspace's actions (workspaceActions.ts) close the open
   * document around them.
   */
  switchProject: (projectId: string) => Promise<void>;
  /** Rejects with the request's error and then changes nothing. */
  createProject: (name: string) => Promise<Project>;
  /** Rejects with the request's error and then changes nothing. */
  renameProject: (projectId: string, name: string) => Promise<void>;
  /** Rejects with the request's error and then changes nothing. */
  deleteProject: (projectId: string) => Promise<void>;
  setHasActiveMapping: (hasMapping: boolean) => void;
  loadProjectDocuments: (projectId: string) => Promise<void>;
  /** Rejects when the delete request fails, and then changes nothing. */
  removeDocument: (documentId: string) => Promise<void>;
}

/** What a failed load says about the key: it must be restored, or the credential store does not answer. */
function keyStateOfFailure(error: unknown): Partial<Pick<ProjectFields, "keyRecoveryNeeded" | "credentialStoreUnavailable">> {
  if (isCredentialStoreUnavailable(error)) return { credentialStoreUnavailable: true };
  if (error instanceof ApiError && error.code === "KEY_RECOVERY_REQUIRED") return { keyRecoveryNeeded: true, credentialStoreUnavailable: false };
  return {};
}

/** A successful load: the data is readable with the key at hand. */
const KEY_STATE_OPEN = { keyRecoveryNeeded: false, credentialStoreUnavailable: false } as const;

/** After a deletion: the "default" project, else the first, else none. */
function fallbackProject(projects: readonly Project[]): Project | null {
  return projects.find((p) => p.id === DEFAULT_PROJECT_ID) ?? projects[0] ?? null;
}

const listLoad = new LatestOperation();
const documentsLoad = new LatestOperation();

export const useProjectStore = create<ProjectState>()((set, get) => ({
  projects: [],
  currentProject: null,
  hasActiveMapping: false,
  isLoading: false,
  projectDocuments: [],
  isLoadingDocuments: false,
  keyRecoveryNeeded: false,
  credentialStoreUnavailable: false,
  initialLoadComplete: false,

  loadProjects: async () => {
    const { generation, signal } = listLoad.begin();
    set({ isLoading: true });
    let projects: Project[];
    try {
      projects = await backendApi.projects.list(signal);
    } catch (error) {
      if (!listLoad.isCurrent(generation) || isAbortError(error)) return;
      set({
        isLoading: false,
        initialLoadComplete: true,
        ...keyStateOfFailure(error),
      });
      return;
    }
    if (!listLoad.isCurrent(generation)) return;
    const currentId = get().currentProject?.id;
    const current = projects.find((p) => p.id === currentId) ?? fallbackProject(projects);
    set({
      projects,
      currentProject: current,
      hasActiveMapping: current?.has_mapping ?? false,
      isLoading: false,
      ...KEY_STATE_OPEN,
      initialLoadComplete: true,
    });
    if (current) await get().loadProjectDocuments(current.id);
  },

  switchProject: async (projectId) => {
    const project = get().projects.find((p) => p.id === projectId);
    // An unknown id changes nothing; cancelling the document list first would
    // leave its loading flag set with no load left to clear it.
    if (!project) return;
    set({ currentProject: project, hasActiveMapping: project.has_mapping, projectDocuments: [] });
    // Beginning this list load aborts the one still loading for the old project.
    await get().loadProjectDocuments(project.id);
  },

  createProject: async (name) => {
    const project = await backendApi.projects.create(name);
    set({ projects: [project, ...get().projects] });
    return project;
  },

  renameProject: async (projectId, name) => {
    const renamed = await backendApi.projects.update(projectId, name);
    const { projects, currentProject } = get();
    set({
      projects: projects.map((p) => (p.id === projectId ? renamed : p)),
      currentProject: currentProject?.id === projectId ? renamed : currentProject,
    });
  },

  deleteProject: async (projectId) => {
    await backendApi.projects.delete(projectId);
    const { projects, currentProject } = get();
    const remaining = projects.filter((p) => p.id !== projectId);
    const wasCurrent = currentProject?.id === projectId;
    const current = wasCurrent ? fallbackProject(remaining) : currentProject;
    if (wasCurrent) documentsLoad.cancel();
    set({
      projects: remaining,
      currentProject: current,
      hasActiveMapping: current?.has_mapping ?? false,
      ...(wasCurrent ? { projectDocuments: [], isLoadingDocuments: false } : {}),
    });
    if (!wasCurrent) return;
    if (current) await get().loadProjectDocuments(current.id);
  },

  setHasActiveMapping: (hasMapping) => set({ hasActiveMapping: hasMapping }),

  loadProjectDocuments: async (projectId) => {
    const { generation, signal } = documentsLoad.begin();
    set({ isLoadingDocuments: true });
    try {
      const documents = await backendApi.projects.getDocuments(projectId, signal);
      if (!documentsLoad.isCurrent(generation)) return;
      if (get().currentProject?.id !== projectId) {
        // Nobody else will end this load: the project changed without a newer list load.
        set({ isLoadingDocuments: false });
        return;
      }
      set({ projectDocuments: documents, isLoadingDocuments: false, ...KEY_STATE_OPEN });
    } catch (error) {
      if (!documentsLoad.isCurrent(generation) || isAbortError(error)) return;
      set({ isLoadingDocuments: false, ...keyStateOfFailure(error) });
    }
  },

  removeDocument: async (documentId) => {
    await backendApi.documents.delete(documentId);
    set({ projectDocuments: get().projectDocuments.filter((d) => d.id !== documentId) });

    const current = get().currentProject;
    if (current) {
      const lowered = { ...current, document_count: Math.max(0, current.document_count - 1) };
      set({
        currentProject: lowered,
        projects: get().projects.map((p) => (p.id === current.id ? lowered : p)),
      });
      // The count is fixed at once; the fresh record (count and mapping flag)
      // follows when it arrives, and only for a project that is still current.
      void backendApi.projects.get(current.id).then(
        (fresh) => {
          if (get().currentProject?.id !== current.id) return;
          set({
            currentProject: fresh,
            projects: get().projects.map((p) => (p.id === fresh.id ? fresh : p)),
            hasActiveMapping: fresh.has_mapping,
          });
        },
        () => {},
      );
    }
  },
}));
