// Toasts raised by the shell for the layers below the views (the bridges and
// the workspace stores are connected to it at start-up). The toast area
// itself is part of the application frame; a toast raised while no frame is
// shown is lost.
import { toast } from "sonner";

import type { NoticeKind } from "../bridge/bridgeNotices";

export function showToast(kind: NoticeKind, text: string): void {
  toast[kind](text);
}
