import { ComputeProfileSection } from "./ComputeProfileSection";
import { DefaultPiiTypesSection } from "./DefaultPiiTypesSection";
import { DefaultSensitivitySection } from "./DefaultSensitivitySection";
import { DetectionDepthSection } from "./DetectionDepthSection";
import { DetectionLanguageSection } from "./DetectionLanguageSection";
import { ProfilesSection } from "./ProfilesSection";
import { RulesSection } from "./RulesSection";
import { SeparatedItems } from "./SeparatedItems";
import type { ModelsState } from "./useModelsState";

/**
 * The defaults detection starts from. The guided tour points at the depth
 * and the rules by their `data-tour` anchors.
 */
export function DetectionGroup({ models }: { models: ModelsState }) {
  return (
    <SeparatedItems>
      <ProfilesSection />
      <DetectionLanguageSection />
      <div data-tour="settings-depth">
        <DetectionDepthSection />
      </div>
      <DefaultSensitivitySection />
      <DefaultPiiTypesSection />
      <div data-tour="settings-rules">
        <RulesSection />
      </div>
      <ComputeProfileSection models={models} />
    </SeparatedItems>
  );
}
