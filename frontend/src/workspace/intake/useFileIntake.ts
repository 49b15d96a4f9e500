import { useCallback } from "react";
import { toast } from "sonner";
import { pickDocumentFile } from "../../bridge/hostBridge";
import { i18n } from "../../i18n/i18n";
import { useDocumentStore } from "../../stores/documentStore";
import { ACCEPTED_EXTENSIONS, intakeRefusal } from "./fileIntake";

export type FileHandler = (file: File) => void | Promise<void>;

export interface FileIntake {
  /** Lets the user choose one document (the host's dialog, or the browser's chooser). */
  openFilePicker: () => Promise<void>;
  /** Checks one file and hands it on; a refused file is reported and goes nowhere. */
  handleFile: (file: File) => Promise<void>;
}

/** The one way a single document comes in: checked here, then `onFile` or the document store's upload. */
export function useFileIntake(onFile?: FileHandler): FileIntake {
  const handleFile = useCallback(
    async (file: File) => {
      const refusal = intakeRefusal(file);
      if (refusal) {
        toast.error(i18n.t(refusal.key, refusal.values ?? {}));
        return;
      }
      // The guessed type only decides acceptance; the file goes on as it came.
      await (onFile ?? useDocumentStore.getState().uploadFile)(file);
    },
    [onFile],
  );

  const openFilePicker = useCallback(async () => {
    const file = await pickDocumentFile(ACCEPTED_EXTENSIONS);
    if (file) await handleFile(file);
  }, [handleFile]);

  return { openFilePicker, handleFile };
}
