import { create } from "zustand";
import {
  applyResolvedTheme,
  darkSchemeQuery,
  readStoredThemeValue,
  resolveTheme,
  THEME_STORAGE_KEY,
  toThemeChoice,
  type ResolvedTheme,
  type ThemeChoice,
} from "./theme";

interface ThemeState {
  theme: ThemeChoice;
  resolvedTheme: ResolvedTheme;
  /** Stores the choice and applies it at once. */
  setTheme: (theme: ThemeChoice) => void;
  /** Reads the stored choice, applies it and follows the system; once per page life. */
  init: () => void;
}

let initialized = false;

export const useThemeStore = create<ThemeState>()((set, get) => ({
  theme: "system",
  resolvedTheme: "light",

  setTheme: (theme) => {
    try {
      window.localStorage.setItem(THEME_STORAGE_KEY, theme);
    } catch {
      // Without storage the choice holds for this page life only.
    }
    const resolvedTheme = resolveTheme(theme, darkSchemeQuery()?.matches ?? false);
    applyResolvedTheme(resolvedTheme);
    set({ theme, resolvedTheme });
  },

  init: () => {
    if (initialized) return;
    initialized = true;
    const query = darkSchemeQuery();
    const theme = toThemeChoice(readStoredThemeValue());
    const resolvedTheme = resolveTheme(theme, query?.matches ?? false);
    applyResolvedTheme(resolvedTheme);
    set({ theme, resolvedTheme });
    query?.addEventListener("change", (event) => {
      if (get().theme !== "system") return;
      const resolved = resolveTheme("system", event.matches);
      applyResolvedTheme(resolved);
      set({ resolvedTheme: resolved });
    });
  },
}));
