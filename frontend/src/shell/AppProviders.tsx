import * as Tooltip from "@radix-ui/react-tooltip";
import type { ReactNode } from "react";
import { Toaster } from "sonner";
import { useThemeStore } from "../theme/themeStore";

/** The tooltip provider and the toast area around the application's content. */
export function AppProviders({ children }: { children: ReactNode }) {
  const resolvedTheme = useThemeStore((state) => state.resolvedTheme);
  return (
    <Tooltip.Provider>
      {children}
      <Toaster
        className="tavrin-toaster"
        position="bottom-right"
        theme={resolvedTheme}
        toastOptions={{ classNames: { actionButton: "tavrin-toast-action" } }}
      />
    </Tooltip.Provider>
  );
}
