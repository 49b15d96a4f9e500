import { useEffect } from "react";

/**
 * Refuses whatever is dragged onto the page while the tour runs: the tour
 * touches none of the user's documents, and a file dropped where nothing
 * takes it would be opened by the browser in place of the application.
 */
export function useRefuseDrops(): void {
  useEffect(() => {
    const refuse = (event: DragEvent) => {
      event.preventDefault();
      if (event.dataTransfer) event.dataTransfer.dropEffect = "none";
    };
    document.addEventListener("dragover", refuse);
    document.addEventListener("drop", refuse);
    return () => {
      document.removeEventListener("dragover", refuse);
      document.removeEventListener("drop", refuse);
    };
  }, []);
}
