import { createStore, type StoreApi } from "zustand/vanilla";
import { backendApi, isAbortError, LatestOperation } from "../api";
import { isErrorObject } from "../api/ApiError";
import { credentialStoreTextOr } from "../i18n/credentialStoreText";
import { i18n } from "../i18n/i18n";
import { outcomeOfFileRestore, outcomeOfTextRestore, type DeanonymizeOutcome } from "./deanonymizeOutcome";

export type DeanonymizeMode = "paste" | "file";

interface SessionFields {
  mode: DeanonymizeMode;
  /** The paste field's text. */
  inputText: string;
  outcome: DeanonymizeOutcome | null;
  isProcessing: boolean;
}

export interface DeanonymizeSessionState extends SessionFields {
  setMode: (mode: DeanonymizeMode) => void;
  setInputText: (text: string) => void;
  /** Restores the paste field's text, untrimmed; an empty or blank field sends nothing. */
  restoreText: () => Promise<void>;
  restoreFile: (file: File) => Promise<void>;
  /** The project changed: the running request and the shown result belong to the old one. */
  projectChanged: () => void;
  /** Text handed in from elsewhere (the guided tour) replaces whatever is shown. */
  prefill: (text: string) => void;
  /** Back to an empty paste field; the mode stays. */
  reset: () => void;
  /** The tab goes away: its running request is abandoned. */
  dispose: () => void;
}

/** What a session needs from the page around it. */
export interface SessionLinks {
  /** The project the next request restores against, read at the moment it starts. */
  projectId: () => string;
  /** Shows a failed restore to the user. */
  reportFailure: (text: string) => void;
}

export type DeanonymizeSession = StoreApi<DeanonymizeSessionState>;

/**
 * The state of one visit of the de-anonymize tab. At most one restore is
 * current: starting one abandons the one before, and only the current one
 * may change what is shown, so a superseded or abandoned request ends
 * silently even when its answer still arrives.
 */
export function createDeanonymizeSession(links: SessionLinks): DeanonymizeSession {
  const guard = new LatestOperation();

  return createStore<DeanonymizeSessionState>()((set, get) => {
    async function run(request: (projectId: string, signal: AbortSignal) => Promise<DeanonymizeOutcome>) {
      const { generation, signal } = guard.begin();
      const projectId = links.projectId();
      set({ isProcessing: true });
      try {
        const outcome = await request(projectId, signal);
        if (guard.isCurrent(generation)) set({ outcome });
      } catch (failure) {
        if (!guard.isCurrent(generation) || isAbortError(failure)) return;
        const message = isErrorObject(failure) && failure.message !== "" ? failure.message : null;
        links.reportFailure(credentialStoreTextOr(failure, message ?? i18n.t("deanonymize.failed")));
      } finally {
        if (guard.isCurrent(generation)) set({ isProcessing: false });
      }
    }

    return {
      mode: "paste",
      inputText: "",
      outcome: null,
      isProcessing: false,

      setMode: (mode) => set({ mode }),
      setInputText: (inputText) => set({ inputText }),

      restoreText: async () => {
        const text = get().inputText;
        if (text.trim() === "") return;
        await run(async (projectId, signal) =>
          outcomeOfTextRestore(text, await backendApi.anonymization.deanonymize(projectId, text, signal)),
        );
      },

      restoreFile: (file) =>
        run(async (projectId, signal) =>
          outcomeOfFileRestore(await backendApi.anonymization.deanonymizeFile(projectId, file, false, signal)),
        ),

      projectChanged: () => {
        guard.cancel();
        set({ outcome: null, isProcessing: false });
      },

      prefill: (text) => {
        guard.cancel();
        set({ mode: "paste", inputText: text, outcome: null, isProcessing: false });
      },

      reset: () => {
        guard.cancel();
        set({ inputText: "", outcome: null, isProcessing: false });
      },

      dispose: () => guard.cancel(),
    };
  });
}
