import { darkSchemeQuery, readStoredThemeValue } from "./theme";

/**
 * Runs before anything is drawn so a dark page never flashes light. It only
 * ever adds the class; the theme store settles the final state moments later.
 */
export function preapplyTheme(): void {
  try {
    const stored = readStoredThemeValue();
    const followsSystem = stored === null || stored === "" || stored === "system";
    if (stored === "dark" || (followsSystem && (darkSchemeQuery()?.matches ?? false))) {
      document.documentElement.classList.add("dark");
    }
  } catch {
    // No storage, no media queries or no document: the page starts light.
  }
}
