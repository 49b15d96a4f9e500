import { FilePlus, Pencil, ShieldCheck } from "lucide-react";
import { useId } from "react";
import { useTranslation } from "react-i18next";
import type { AnonymizationStats } from "../../api";
import { Button } from "../../ui/Button";
import { ExportActions } from "./ExportActions";
import { PlaceholderText } from "./PlaceholderText";
import "./result.css";

export interface AnonymizedResultViewProps {
  anonymizedText: string;
  documentId: string;
  filename: string | null;
  mimeType: string | null;
  stats: AnonymizationStats | null;
  onBackToReview: () => void;
  onClear: () => void;
}

/** The anonymized text with its counts, copy and export actions, and the ways back. */
export function AnonymizedResultView({
  anonymizedText,
  documentId,
  filename,
  mimeType,
  stats,
  onBackToReview,
  onClear,
}: AnonymizedResultViewProps) {
  const { t } = useTranslation();
  const titleId = useId();
  return (
    <div className="tavrin-result" data-testid="anonymized-result">
      <div className="tavrin-result__header">
        <ShieldCheck size={16} aria-hidden className="tavrin-result__shield" />
        <span id={titleId} className="tavrin-result__title">
          {t("anonymize.anonymized")}
        </span>
        {stats && (
          <span className="tavrin-result__facts" data-testid="result-stats">
            · {t("anonymize.replacements", { count: stats.total_replacements })} ·{" "}
            {t("anonymize.entities", { count: stats.unique_entities })}
          </span>
        )}
        <span className="tavrin-viewer__gap" />
        <ExportActions anonymizedText={anonymizedText} documentId={documentId} filename={filename} mimeType={mimeType} />
      </div>
      <div className="tavrin-result__banner" role="status">
        <ShieldCheck size={16} aria-hidden />
        <span>{t("anonymize.successBanner")}</span>
      </div>
      <div className="tavrin-result__actions">
        <Button variant="outline" size="sm" onClick={onBackToReview}>
          <Pencil size={14} aria-hidden />
          {t("anonymize.editDetections")}
        </Button>
        <Button variant="ghost" size="sm" onClick={onClear}>
          <FilePlus size={14} aria-hidden />
          {t("common.new")}
        </Button>
      </div>
      {/* Reachable by Tab, so that a long text scrolls by keyboard too. */}
      <div className="tavrin-result__scroll" role="region" aria-labelledby={titleId} tabIndex={0}>
        <PlaceholderText text={anonymizedText} />
      </div>
    </div>
  );
}
