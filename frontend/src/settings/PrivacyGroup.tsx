import { isDesktopHost } from "../bridge/hostBridge";
import { useSettingsStore } from "../stores/settingsStore";
import { AiIntegrationsSection } from "./AiIntegrationsSection";
import { ComplianceSection } from "./ComplianceSection";
import { CrashReportsSection } from "./CrashReportsSection";
import { DataPrivacySection } from "./DataPrivacySection";
import type { MoveMachinePath } from "./moveMachinePath";
import { MoveMachineSection } from "./MoveMachineSection";
import { ProcessingLogDialog } from "./ProcessingLogDialog";
import { SeparatedItems } from "./SeparatedItems";

export interface PrivacyGroupProps {
  /** Opens the move-machine guide, on a path or at its first choice. */
  onOpenMoveGuide: (path?: MoveMachinePath) => void;
}

/** The data-safety sections; crash reports only where the backend offers them, the assistant integration only in the host. */
export function PrivacyGroup({ onOpenMoveGuide }: PrivacyGroupProps) {
  const crashReportingAvailable = useSettingsStore((state) => state.crashReportingAvailable);
  return (
    <SeparatedItems>
      <DataPrivacySection onOpenWizard={onOpenMoveGuide} />
      <MoveMachineSection onOpenGuide={() => onOpenMoveGuide()} />
      <ComplianceSection />
      <ProcessingLogDialog />
      {crashReportingAvailable && <CrashReportsSection />}
      {isDesktopHost() && <AiIntegrationsSection />}
    </SeparatedItems>
  );
}
