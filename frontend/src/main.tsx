import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./i18n/i18n";
import { preapplyTheme } from "./theme/preapplyTheme";
import { useThemeStore } from "./theme/themeStore";
import "./theme/theme.css";

preapplyTheme();
useThemeStore.getState().init();

// Placeholder until the application shell takes over the start-up sequence.
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <main>Tavrin</main>
  </StrictMode>,
);
