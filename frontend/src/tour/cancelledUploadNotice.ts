import { toast } from "sonner";
import { i18n } from "../i18n/i18n";
import { confirmLeaveRunningDetection } from "../stores/detectionRun";
import { useDocumentStore } from "../stores/documentStore";

/** Long enough to read the file's name and reach for the button. */
export const CANCELLED_UPLOAD_NOTICE_MS = 15_000;

/** Adds the file again as any opened file is added: a detection under way is given up only on the user's yes. */
async function addAgain(file: File): Promise<void> {
  if (!(await confirmLeaveRunningDetection(i18n.t("detection.leaveRunningConfirm")))) return;
  await useDocumentStore.getState().uploadFile(file);
}

/** Tells of each upload the tour stopped, naming the file, with a button that adds it again. */
export function offerCancelledUploads(files: readonly File[]): void {
  for (const file of files) {
    toast.info(i18n.t("tour.uploadCancelled", { name: file.name }), {
      duration: CANCELLED_UPLOAD_NOTICE_MS,
      action: { label: i18n.t("tour.uploadAgain"), onClick: () => void addAgain(file) },
    });
  }
}
