import { TriangleAlert } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { DocumentWarning } from "../../api";
import type { TranslationKey } from "../../i18n/i18n";
import { warningTextOptions } from "../../i18n/warningTextOptions";

/** What extraction could not read or read by text recognition; shown while the document is open. */
export function DocumentWarnings({ warnings }: { warnings: readonly DocumentWarning[] }) {
  const { t } = useTranslation();
  if (warnings.length === 0) return null;
  return (
    <div className="tavrin-viewer__warnings" data-testid="document-warnings">
      <TriangleAlert size={16} aria-hidden />
      <ul>
        {warnings.map((warning, i) => (
          <li key={`${warning.code}-${i}`}>
            {t(`warnings.${warning.code}` as TranslationKey, warningTextOptions(warning.params, warning.message))}
          </li>
        ))}
      </ul>
    </div>
  );
}
