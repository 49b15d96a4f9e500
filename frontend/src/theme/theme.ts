/** The user's choice; "system" follows the operating system's colour scheme. */
export type ThemeChoice = "system" | "light" | "dark";
export type ResolvedTheme = "light" | "dark";

/** Kept in the page's storage so the theme is known from the first frame. */
export const THEME_STORAGE_KEY = "tavrin_theme";

export const DARK_SCHEME_QUERY = "(prefers-color-scheme: dark)";

/** The raw stored value, or null when there is none or storage cannot be read. */
export function readStoredThemeValue(): string | null {
  try {
    return window.localStorage.getItem(THEME_STORAGE_KEY);
  } catch {
    return null;
  }
}

export function toThemeChoice(value: string | null): ThemeChoice {
  return value === "light" || value === "dark" ? value : "system";
}

/** The dark-scheme media query, or null where media queries cannot be evaluated. */
export function darkSchemeQuery(): MediaQueryList | null {
  if (typeof window === "undefined" || typeof window.matchMedia !== "function") return null;
  return window.matchMedia(DARK_SCHEME_QUERY);
}

export function resolveTheme(choice: ThemeChoice, systemPrefersDark: boolean): ResolvedTheme {
  if (choice === "system") return systemPrefersDark ? "dark" : "light";
  return choice;
}

/** Dark mode is the one class `dark` on the root element. */
export function applyResolvedTheme(resolved: ResolvedTheme): void {
  if (typeof document === "undefined") return;
  document.documentElement.classList.toggle("dark", resolved === "dark");
}
