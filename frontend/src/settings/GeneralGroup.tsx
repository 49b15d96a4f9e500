import { AboutSection } from "./AboutSection";
import { AppearanceSection } from "./AppearanceSection";
import { LanguageSection } from "./LanguageSection";
import { SeparatedItems } from "./SeparatedItems";

/** Interface language, appearance and the About section. */
export function GeneralGroup() {
  return (
    <SeparatedItems>
      <LanguageSection />
      <AppearanceSection />
      <AboutSection />
    </SeparatedItems>
  );
}
