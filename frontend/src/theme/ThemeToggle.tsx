import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import * as Tooltip from "@radix-ui/react-tooltip";
import { Check, Monitor, Moon, Sun, type LucideIcon } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { ThemeChoice } from "./theme";
import { useThemeStore } from "./themeStore";
import "./ThemeToggle.css";
import { IconButton } from "../ui/IconButton";
import { usePopupLayer } from "../ui/popupLayer";

const CHOICES: ReadonlyArray<{
  value: ThemeChoice;
  icon: LucideIcon;
  label: "settings.themeSystem" | "settings.themeLight" | "settings.themeDark";
}> = [
  { value: "system", icon: Monitor, label: "settings.themeSystem" },
  { value: "light", icon: Sun, label: "settings.themeLight" },
  { value: "dark", icon: Moon, label: "settings.themeDark" },
];

function isThemeChoice(value: string): value is ThemeChoice {
  return CHOICES.some((choice) => choice.value === value);
}

/** The header's appearance menu; its icon shows the choice, or the appearance in effect. */
export function ThemeToggle() {
  const layer = usePopupLayer();
  const { t } = useTranslation();
  const theme = useThemeStore((state) => state.theme);
  const resolvedTheme = useThemeStore((state) => state.resolvedTheme);
  const setTheme = useThemeStore((state) => state.setTheme);
  const Icon = theme === "system" ? Monitor : resolvedTheme === "dark" ? Moon : Sun;
  const label = t("settings.themeToggleLabel");

  return (
    <DropdownMenu.Root modal={false}>
      <Tooltip.Provider>
        <Tooltip.Root>
          <Tooltip.Trigger asChild>
            <DropdownMenu.Trigger asChild>
              <IconButton label={label} hint={false}>
                <Icon aria-hidden="true" size={16} />
              </IconButton>
            </DropdownMenu.Trigger>
          </Tooltip.Trigger>
          <Tooltip.Portal container={layer}>
            <Tooltip.Content className="tavrin-tooltip" sideOffset={4}>
              {label}
            </Tooltip.Content>
          </Tooltip.Portal>
        </Tooltip.Root>
      </Tooltip.Provider>
      <DropdownMenu.Portal container={layer}>
        <DropdownMenu.Content className="tavrin-menu" align="end" sideOffset={4}>
          <DropdownMenu.RadioGroup
            value={theme}
            onValueChange={(value) => {
              if (isThemeChoice(value)) setTheme(value);
            }}
          >
            {CHOICES.map(({ value, icon: ChoiceIcon, label: choiceLabel }) => (
              <DropdownMenu.RadioItem key={value} value={value} className="tavrin-menu-item">
                <ChoiceIcon aria-hidden="true" size={16} />
                <span>{t(choiceLabel)}</span>
                <DropdownMenu.ItemIndicator className="tavrin-menu-indicator">
                  <Check aria-hidden="true" size={14} />
                </DropdownMenu.ItemIndicator>
              </DropdownMenu.RadioItem>
            ))}
          </DropdownMenu.RadioGroup>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
