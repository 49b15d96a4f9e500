import { useEffect, useState } from "react";
import { toast } from "sonner";
import { useStore } from "zustand";
import type { Project } from "../api";
import { useAnonymizationStore } from "../stores/anonymizationStore";
import { DEFAULT_PROJECT_ID, useProjectStore } from "../stores/projectStore";
import { useUIStore } from "../stores/uiStore";
import { createDeanonymizeSession } from "./deanonymizeSession";
import { DeanonymizeDestroyedState } from "./DeanonymizeDestroyedState";
import { DeanonymizeEmptyState } from "./DeanonymizeEmptyState";
import { DeanonymizeInputPanel } from "./DeanonymizeInputPanel";
import { DeanonymizeResultView } from "./DeanonymizeResultView";
import "./deanonymize.css";

/** The project restores run against: the current one, else the last anonymization's, else the default. */
function restoreProjectId(currentProject: Project | null, anonymizationProjectId: string | null): string {
  return currentProject?.id ?? anonymizationProjectId ?? DEFAULT_PROJECT_ID;
}

function currentRestoreProjectId(): string {
  return restoreProjectId(useProjectStore.getState().currentProject, useAnonymizationStore.getState().projectId);
}

/** The de-anonymize tab: returned text or files get their real values back. */
export default function DeAnonymizeTab() {
  const [session] = useState(() =>
    createDeanonymizeSession({ projectId: currentRestoreProjectId, reportFailure: (text) => toast.error(text) }),
  );
  const { mode, inputText, outcome, isProcessing } = useStore(session);
  const actions = session.getState();

  const currentProject = useProjectStore((state) => state.currentProject);
  const hasActiveMapping = useProjectStore((state) => state.hasActiveMapping);
  const mappingSize = useAnonymizationStore((state) => state.mapping.length);
  const anonymizationProjectId = useAnonymizationStore((state) => state.projectId);
  const prefillText = useUIStore((state) => state.deanonymizePrefillText);
  const clearPrefill = useUIStore((state) => state.clearDeanonymizePrefill);

  const projectId = restoreProjectId(currentProject, anonymizationProjectId);
  const available = hasActiveMapping || mappingSize > 0;

  useEffect(() => {
    session.getState().projectChanged();
  }, [session, projectId]);

  useEffect(() => {
    if (prefillText === null) return;
    session.getState().prefill(prefillText);
    clearPrefill();
  }, [session, prefillText, clearPrefill]);

  useEffect(() => () => session.getState().dispose(), [session]);

  let content;
  if (available && outcome) {
    content = <DeanonymizeResultView {...outcome} onReset={actions.reset} />;
  } else if (available) {
    content = (
      <DeanonymizeInputPanel
        inputText={inputText}
        entityCount={mappingSize}
        isProcessing={isProcessing}
        mode={mode}
        onModeChange={actions.setMode}
        onTextChange={actions.setInputText}
        onDeanonymize={() => void actions.restoreText()}
        onFileSelected={(file) => void actions.restoreFile(file)}
      />
    );
  } else if (currentProject?.mapping_destroyed_at) {
    content = <DeanonymizeDestroyedState destroyedAt={currentProject.mapping_destroyed_at} />;
  } else {
    content = <DeanonymizeEmptyState />;
  }

  return (
    <section className="tavrin-tab-view tavrin-deanon" data-testid="deanonymize-tab">
      {content}
    </section>
  );
}
