// Notices raised outside views (the bridges). The toast area itself is part
// of the application frame; a toast raised while no frame is shown is lost.
import { toast } from "sonner";

export type ToastKind = "info" | "success" | "warning" | "error";

export function showToast(kind: ToastKind, text: string): void {
  toast[kind](text);
}
