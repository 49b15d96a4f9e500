import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { placeholderSegments } from "../domain/placeholderSegments";

/** The returned text with its placeholders marked, beside the restored text. */
export function BeforeAfterPanes({ inputText, restoredText }: { inputText: string; restoredText: string }) {
  const { t } = useTranslation();
  const segments = useMemo(() => placeholderSegments(inputText), [inputText]);
  return (
    <div className="tavrin-deanon-panes">
      <section className="tavrin-deanon-panes__column">
        <h2 className="tavrin-deanon-panes__heading">{t("deanonymize.inputLabel")}</h2>
        <div className="tavrin-deanon-panes__pane" data-testid="deanonymize-input-pane">
          {segments.map((segment, index) =>
            segment.isPlaceholder ? (
              <mark key={index} className="tavrin-deanon-placeholder">
                {segment.text}
              </mark>
            ) : (
              <span key={index}>{segment.text}</span>
            ),
          )}
        </div>
      </section>
      <section className="tavrin-deanon-panes__column">
        <h2 className="tavrin-deanon-panes__heading">{t("deanonymize.restoredLabel")}</h2>
        <div className="tavrin-deanon-panes__pane" data-testid="deanonymize-restored-pane">
          {restoredText}
        </div>
      </section>
    </div>
  );
}
