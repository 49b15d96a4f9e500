import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";

export interface SettingsSectionProps {
  icon: LucideIcon;
  title: string;
  hint?: string;
  children?: ReactNode;
}

/** The frame of every section of the settings tab: icon and title, an optional hint, then the content. */
export function SettingsSection({ icon: Icon, title, hint, children }: SettingsSectionProps) {
  return (
    <section className="tavrin-settings-section">
      <div className="tavrin-settings-section__header">
        <Icon size={16} aria-hidden className="tavrin-settings-section__icon" />
        <h3 className="tavrin-settings-section__title">{title}</h3>
      </div>
      {hint && <p className="tavrin-settings-section__hint">{hint}</p>}
      {children}
    </section>
  );
}
