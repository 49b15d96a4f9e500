import { ShieldCheck } from "lucide-react";
import { useTranslation } from "react-i18next";

/** The day of a stored time in the runtime's own locale; the text itself when it is no time. */
function localDate(value: string): string {
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? value : date.toLocaleDateString();
}

/** The project's mapping was destroyed on purpose: nothing can be restored, and nothing is offered. */
export function DeanonymizeDestroyedState({ destroyedAt }: { destroyedAt: string }) {
  const { t } = useTranslation();
  return (
    <div className="tavrin-deanon-state">
      <ShieldCheck size={48} className="tavrin-deanon-state__shield" aria-hidden />
      <h2 className="tavrin-deanon-state__heading">{t("deanonymize.mappingDestroyed")}</h2>
      <p className="tavrin-deanon-state__text">
        {t("deanonymize.mappingDestroyedHint", { date: localDate(destroyedAt) })}
      </p>
    </div>
  );
}
