import { useState, type ReactNode } from "react";
import { PopupLayer } from "../ui/popupLayer";
import { AppHeader } from "./AppHeader";

/** The window's column: the header, then the content filling the rest without scrolling itself. */
export function AppLayout({ children }: { children: ReactNode }) {
  const [main, setMain] = useState<HTMLElement | null>(null);
  return (
    <div className="tavrin-layout">
      <AppHeader />
      <main ref={setMain} className="tavrin-layout__main">
        <PopupLayer.Provider value={main}>{children}</PopupLayer.Provider>
      </main>
    </div>
  );
}
