import { TriangleAlert } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { DocumentWarning } from "../../api";
import type { TranslationKey } from "../../i18n/i18n";

function placeholderValues(params: Record<string, unknown> | undefined): Record<string, string> {
  const values: Record<string, string> = {};
  for (const [name, value] of Object.entries(params ?? {})) {
    values[name] = Array.isArray(value) ? value.join(", ") : String(value);
  }
  return values;
}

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
            {/* Values go in as replacements only, so none can act as a translation option. */}
            {t(`warnings.${warning.code}` as TranslationKey, {
              defaultValue: warning.message,
              replace: placeholderValues(warning.params),
            })}
          </li>
        ))}
      </ul>
    </div>
  );
}
