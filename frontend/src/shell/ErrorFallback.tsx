import { RefreshCw, TriangleAlert } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Button } from "../ui/Button";
import { SupportActions } from "./SupportActions";

/** The full-window error screen shown when rendering failed. */
export function ErrorFallback() {
  const { t } = useTranslation();
  return (
    <div className="tavrin-screen" role="alert" data-testid="error-screen">
      <TriangleAlert className="tavrin-destructive-icon" size={40} aria-hidden="true" />
      <h1 className="tavrin-screen__heading">{t("errorBoundary.title")}</h1>
      <p className="tavrin-screen__text">{t("errorBoundary.hint")}</p>
      <Button onClick={() => window.location.reload()}>
        <RefreshCw size={16} aria-hidden="true" />
        {t("errorBoundary.reload")}
      </Button>
      <SupportActions />
    </div>
  );
}
