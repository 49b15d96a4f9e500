import { piiTypeColor, type HighlightColors } from "../domain/piiTypeColors";
import { useThemeStore } from "./themeStore";

/** The colours of a type in the theme shown now. */
export function useTypeColors(type: string): HighlightColors {
  const dark = useThemeStore((state) => state.resolvedTheme === "dark");
  const colors = piiTypeColor(type);
  return dark ? colors.dark : colors.light;
}
