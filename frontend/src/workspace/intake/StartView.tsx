import { AlertCircle, Upload } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useDocumentStore } from "../../stores/documentStore";
import { useProjectStore } from "../../stores/projectStore";
import { Button } from "../../ui/Button";
import { BatchButton } from "../batch/BatchButton";
import { DropZone } from "./DropZone";
import { OpenFileButton } from "./OpenFileButton";
import { PasteArea } from "./PasteArea";

/** How a document enters the workspace: paste, open, drop, several files, or the sample. */
export function StartView() {
  const { t, i18n } = useTranslation();
  const error = useDocumentStore((state) => state.error);
  const projectIsEmpty = useProjectStore((state) => state.projectDocuments.length === 0);

  const loadSample = () => {
    const language = i18n.resolvedLanguage?.startsWith("de") ? "de" : "en";
    void useDocumentStore.getState().loadSample(language);
  };

  return (
    <div className="tavrin-start" data-testid="start-view">
      <div className="tavrin-start__intro">
        <h2 className="tavrin-start__title">{t("upload.title")}</h2>
        <p className="tavrin-start__description">{t("upload.description")}</p>
      </div>
      <DropZone>
        <div className="tavrin-start__zone">
          <PasteArea />
          <div className="tavrin-start__or" role="separator">
            <span>{t("common.or")}</span>
          </div>
          <div className="tavrin-start__row">
            <OpenFileButton />
            <BatchButton />
            <span className="tavrin-start__formats">
              <Upload size={12} aria-hidden />
              {t("upload.acceptedFormats")}
            </span>
          </div>
          {projectIsEmpty && (
            <div className="tavrin-start__sample">
              <Button variant="ghost" size="sm" onClick={loadSample}>
                {t("upload.trySample")}
              </Button>
              <span className="tavrin-start__hint">{t("upload.trySampleHint")}</span>
            </div>
          )}
        </div>
      </DropZone>
      {error && (
        <div className="tavrin-start__error" role="alert" data-testid="start-error">
          <AlertCircle size={16} aria-hidden />
          <span className="tavrin-start__error-text">{error}</span>
          <Button variant="ghost" size="sm" onClick={() => useDocumentStore.getState().clearDocument()}>
            {t("upload.dismiss")}
          </Button>
        </div>
      )}
    </div>
  );
}
