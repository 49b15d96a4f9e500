import * as Tooltip from "@radix-ui/react-tooltip";
import { CircleHelp } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { AppLogo } from "../theme/AppLogo";
import { ThemeToggle } from "../theme/ThemeToggle";
import { useTourStore } from "../tour/tourStore";
import { ProjectSwitcher } from "../workspace/projects/ProjectSwitcher";
import { useAppVersion } from "./useAppVersion";
import { IconButton } from "../ui/IconButton";
import { PopupLayer } from "../ui/popupLayer";

/** The top row: logo, name, version, and the guided tour, appearance and project controls. */
export function AppHeader() {
  const { t } = useTranslation();
  const version = useAppVersion();
  const startTour = useTourStore((state) => state.start);
  const helpLabel = t("tour.ui.helpButton");
  const [header, setHeader] = useState<HTMLElement | null>(null);

  return (
    <header ref={setHeader} className="tavrin-header">
      <PopupLayer.Provider value={header}>
        <AppLogo className="tavrin-header__logo" />
        <h1 className="tavrin-header__name">Tavrin</h1>
        {version !== "" && (
          <span className="tavrin-header__version" data-testid="app-version">
            v{version}
          </span>
        )}
        <div className="tavrin-header__gap" />
        <Tooltip.Root>
          <Tooltip.Trigger asChild>
            <IconButton label={helpLabel} hint={false} onClick={startTour}>
              <CircleHelp aria-hidden="true" size={16} />
            </IconButton>
          </Tooltip.Trigger>
          <Tooltip.Portal container={header}>
            <Tooltip.Content className="tavrin-tooltip" sideOffset={4}>
              {helpLabel}
            </Tooltip.Content>
          </Tooltip.Portal>
        </Tooltip.Root>
        <ThemeToggle />
        <div data-tour="project-switcher">
          <ProjectSwitcher />
        </div>
      </PopupLayer.Provider>
    </header>
  );
}
