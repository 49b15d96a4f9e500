import { ArrowLeftRight, FileText, Info, Upload } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Button } from "../ui/Button";
import { Spinner } from "../ui/Spinner";
import { ToggleGroup } from "../ui/ToggleGroup";
import { DropZone } from "../workspace/intake/DropZone";
import { OpenFileButton } from "../workspace/intake/OpenFileButton";
import type { DeanonymizeMode } from "./deanonymizeSession";

export interface DeanonymizeInputPanelProps {
  inputText: string;
  entityCount: number;
  isProcessing: boolean;
  mode: DeanonymizeMode;
  onModeChange: (mode: DeanonymizeMode) => void;
  onTextChange: (text: string) => void;
  onDeanonymize: () => void;
  onFileSelected: (file: File) => void;
}

/** Where the model's answer comes in: pasted, or as a returned file. */
export function DeanonymizeInputPanel({
  inputText,
  entityCount,
  isProcessing,
  mode,
  onModeChange,
  onTextChange,
  onDeanonymize,
  onFileSelected,
}: DeanonymizeInputPanelProps) {
  const { t } = useTranslation();

  return (
    <div className="tavrin-deanon-input">
      <div className="tavrin-deanon-bar" data-tone="info">
        <Info size={18} aria-hidden />
        <span className="tavrin-deanon-bar__text">{t("deanonymize.activeMapping", { count: entityCount })}</span>
      </div>

      <div className="tavrin-deanon-input__column" data-tour="deanon-input">
        <ToggleGroup<DeanonymizeMode>
          value={mode}
          onValueChange={onModeChange}
          items={[
            { value: "paste", label: t("deanonymize.tabPaste"), icon: <FileText size={14} aria-hidden /> },
            { value: "file", label: t("deanonymize.tabUpload"), icon: <Upload size={14} aria-hidden /> },
          ]}
        />

        {mode === "paste" ? (
          <>
            <textarea
              className="tavrin-deanon-input__text"
              value={inputText}
              placeholder={t("deanonymize.pasteHint")}
              onChange={(event) => onTextChange(event.target.value)}
              spellCheck={false}
            />
            <div className="tavrin-deanon-input__actions">
              <Button
                className="tavrin-deanon-input__restore"
                disabled={isProcessing || inputText.trim() === ""}
                onClick={onDeanonymize}
              >
                {isProcessing ? <Spinner size={18} /> : <ArrowLeftRight size={18} aria-hidden />}
                {isProcessing ? t("deanonymize.restoring") : t("deanonymize.title")}
              </Button>
            </div>
          </>
        ) : (
          <>
            <p className="tavrin-deanon-input__hint">{t("deanonymize.uploadHint")}</p>
            <DropZone
              onFile={onFileSelected}
              onText={(text) => {
                onTextChange(text);
                onModeChange("paste");
              }}
            >
              <div className="tavrin-deanon-input__drop">
                {isProcessing ? (
                  <>
                    <Spinner size={28} />
                    <p>{t("deanonymize.processingFile")}</p>
                  </>
                ) : (
                  <>
                    <Upload size={32} className="tavrin-deanon-input__drop-icon" aria-hidden />
                    <p>
                      {t("deanonymize.dropHint")} {t("common.or")}
                    </p>
                    <OpenFileButton onFile={onFileSelected} label={t("deanonymize.tabUpload")} />
                    <p className="tavrin-deanon-input__formats">{t("deanonymize.acceptedFormats")}</p>
                  </>
                )}
              </div>
            </DropZone>
          </>
        )}
      </div>
    </div>
  );
}
