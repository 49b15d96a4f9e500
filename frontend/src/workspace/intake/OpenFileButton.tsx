import { Upload } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Button } from "../../ui/Button";
import { useFileIntake, type FileHandler } from "./useFileIntake";

/** Opens one document through the intake checks; without `onFile` it is uploaded to the workspace. */
export function OpenFileButton({ onFile, label }: { onFile?: FileHandler; label?: string }) {
  const { t } = useTranslation();
  const { openFilePicker } = useFileIntake(onFile);
  return (
    <Button variant="outline" onClick={() => void openFilePicker()}>
      <Upload size={16} aria-hidden />
      {label ?? t("upload.uploadButton")}
    </Button>
  );
}
