import { useCallback } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";

/**
 * Copying for the user, in both settings through the browser's clipboard:
 * one toast per call says whether it worked; the operation never fails.
 */
export function useClipboard(): { copyToClipboard: (text: string) => Promise<void> } {
  const { t } = useTranslation();
  const copyToClipboard = useCallback(
    async (text: string) => {
      try {
        await navigator.clipboard.writeText(text);
        toast.success(t("toast.copied"));
      } catch {
        toast.error(t("toast.copyFailed"));
      }
    },
    [t],
  );
  return { copyToClipboard };
}
