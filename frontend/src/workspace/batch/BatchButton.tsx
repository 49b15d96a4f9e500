import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { FileStack, Files, FolderOpen } from "lucide-react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import {
  failureText,
  fileNameFromPath,
  isDesktopHost,
  pickDocumentFiles,
  pickDocumentFolder,
  type PickedDocument,
} from "../../bridge/hostBridge";
import { i18n } from "../../i18n/i18n";
import { isActiveBatchPhase, useBatchStore, type BatchSource } from "../../stores/batchStore";
import { useDetectionRunner } from "../../stores/detectionRun";
import { DEFAULT_PROJECT_ID, useProjectStore } from "../../stores/projectStore";
import { Button } from "../../ui/Button";
import { ACCEPTED_EXTENSIONS } from "../intake/fileIntake";
import { usePopupLayer } from "../../ui/popupLayer";

/** The browser's chooser with multiple selection; null when closed without a choice. */
function chooseFiles(accept: string): Promise<File[] | null> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.multiple = true;
    input.accept = accept;
    input.addEventListener("change", () => resolve(input.files ? [...input.files] : null), { once: true });
    input.addEventListener("cancel", () => resolve(null), { once: true });
    input.click();
  });
}

/**
 * What the host picked, or null when its dialog was cancelled. A refusal (a
 * folder with too many documents, a dialog that failed) is shown with the
 * host's own text and also ends the pick.
 */
async function pickThroughHost(pick: () => Promise<PickedDocument[] | null>): Promise<BatchSource[] | null> {
  try {
    const picked = await pick();
    if (picked === null) return null;
    return picked.map(({ path, size_bytes }) => ({ kind: "path", path, filename: fileNameFromPath(path), sizeBytes: size_bytes }));
  } catch (failure) {
    toast.error(failureText(failure));
    return null;
  }
}

async function pickFiles(): Promise<BatchSource[] | null> {
  if (isDesktopHost()) return pickThroughHost(() => pickDocumentFiles(ACCEPTED_EXTENSIONS));
  const files = await chooseFiles(ACCEPTED_EXTENSIONS);
  return files && files.map((file) => ({ kind: "file", file }));
}

async function pickFolder(): Promise<BatchSource[] | null> {
  if (!isDesktopHost()) {
    toast.info(i18n.t("batch.folderDesktopOnly"));
    return null;
  }
  return pickThroughHost(() => pickDocumentFolder(ACCEPTED_EXTENSIONS));
}

/** Several files or a folder at once, run as one batch in the current project. */
export function BatchButton() {
  const layer = usePopupLayer();
  const { t } = useTranslation();
  const active = useBatchStore((state) => isActiveBatchPhase(state.phase));
  const runner = useDetectionRunner();

  const startWith = async (pick: () => Promise<BatchSource[] | null>) => {
    const sources = await pick();
    if (sources === null) return;
    if (sources.length === 0) {
      toast.info(t("batch.nothingSelected"));
      return;
    }
    const projectId = useProjectStore.getState().currentProject?.id ?? DEFAULT_PROJECT_ID;
    await useBatchStore.getState().start(sources, projectId, runner);
  };

  return (
    <DropdownMenu.Root modal={false}>
      <DropdownMenu.Trigger asChild>
        <Button variant="outline" disabled={active} data-testid="batch-button" data-tour="batch-button">
          <Files size={16} aria-hidden />
          {t("batch.button")}
        </Button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal container={layer}>
        <DropdownMenu.Content className="tavrin-menu" align="start" sideOffset={4}>
          <DropdownMenu.Item
            className="tavrin-menu-item"
            data-testid="batch-pick-files"
            onSelect={() => void startWith(pickFiles)}
          >
            <FileStack size={16} aria-hidden />
            {t("batch.pickFiles")}
          </DropdownMenu.Item>
          <DropdownMenu.Item
            className="tavrin-menu-item"
            data-testid="batch-pick-folder"
            onSelect={() => void startWith(pickFolder)}
          >
            <FolderOpen size={16} aria-hidden />
            {t("batch.pickFolder")}
          </DropdownMenu.Item>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
