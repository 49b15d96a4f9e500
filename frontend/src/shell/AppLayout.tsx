import type { ReactNode } from "react";
import { AppHeader } from "./AppHeader";

/** The window's column: the header, then the content filling the rest without scrolling itself. */
export function AppLayout({ children }: { children: ReactNode }) {
  return (
    <div className="tavrin-layout">
      <AppHeader />
      <main className="tavrin-layout__main">{children}</main>
    </div>
  );
}
