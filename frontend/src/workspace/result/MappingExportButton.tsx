import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { Download } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { ApiError, backendApi, type MappingExportFormat } from "../../api";
import { credentialStoreTextOr } from "../../i18n/credentialStoreText";
import { chooseExportTarget } from "../../notices/chooseExportTarget";
import { saveExport } from "../../bridge/saveBridge";
import { Button } from "../../ui/Button";
import { Spinner } from "../../ui/Spinner";
import "../../theme/ThemeToggle.css";
import { exportLanguage } from "../../domain/exportLanguage";
import { mappingFileName } from "./mappingGroups";
import { usePopupLayer } from "../../ui/popupLayer";

export interface MappingExportButtonProps {
  projectId: string;
  projectName?: string | null;
  disabled?: boolean;
}

/** Exports the project's whole mapping as JSON or CSV to a place the user chooses. */
export function MappingExportButton({ projectId, projectName, disabled = false }: MappingExportButtonProps) {
  const layer = usePopupLayer();
  const { t, i18n } = useTranslation();
  const [busy, setBusy] = useState(false);

  const exportAs = async (format: MappingExportFormat) => {
    // The file name is asked for first, so nothing is decrypted for a cancelled dialog.
    const target = await chooseExportTarget(mappingFileName(projectName, projectId, format));
    if (target === null) return;
    setBusy(true);
    try {
      const blob = await backendApi.projects.exportMapping(projectId, format, exportLanguage(i18n.language));
      const saved = await saveExport(target, { kind: "blob", blob });
      if (saved.saved) toast.success(t("exportMapping.downloaded", { format: format.toUpperCase() }));
    } catch (failure) {
      const code = failure instanceof ApiError ? failure.code : null;
      if (code === "KEY_RECOVERY_REQUIRED") toast.error(t("settings.recoveryBanner"));
      else if (code === "MAPPING_NOT_FOUND") toast.info(t("exportMapping.noMapping"));
      else toast.error(credentialStoreTextOr(failure, t("exportMapping.failed")));
    } finally {
      setBusy(false);
    }
  };

  return (
    <DropdownMenu.Root modal={false}>
      <DropdownMenu.Trigger asChild>
        <Button variant="ghost" size="sm" disabled={disabled || busy} data-testid="mapping-export">
          {busy ? <Spinner size={14} /> : <Download size={14} aria-hidden />}
          {t("exportMapping.export")}
        </Button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal container={layer}>
        <DropdownMenu.Content className="tavrin-menu" align="end" sideOffset={4}>
          <DropdownMenu.Item className="tavrin-menu-item" onSelect={() => void exportAs("json")}>
            {t("exportMapping.json")}
          </DropdownMenu.Item>
          <DropdownMenu.Item className="tavrin-menu-item" onSelect={() => void exportAs("csv")}>
            {t("exportMapping.csv")}
          </DropdownMenu.Item>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
