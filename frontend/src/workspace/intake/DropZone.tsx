import { useEffect, useEffectEvent, useState, type DragEvent, type ReactNode } from "react";
import { toast } from "sonner";
import { failureText, isDesktopHost, onDragDrop, readDocumentFile, type DragDropEvent } from "../../bridge/hostBridge";
import { useDocumentStore } from "../../stores/documentStore";
import { useTourStore } from "../../tour/tourStore";
import { useFileIntake, type FileHandler } from "./useFileIntake";
import "./intake.css";

export interface DropZoneProps {
  children: ReactNode;
  onFile?: FileHandler;
  /** Dropped plain text, as it came; without it the text is pasted into the workspace. */
  onText?: (text: string) => void | Promise<void>;
}

/**
 * The guided tour shows its demo letter in place of the user's workspace and
 * touches none of the user's documents: nothing dropped comes in while it
 * runs (the host reports drops for the whole window, under the tour too).
 */
const tourRunning = () => useTourStore.getState().running;

/**
 * A drop target for one document or a piece of text. Inside the host the
 * window's own file drops count too: the host reports them for the whole
 * window, with paths that it then reads for the page.
 */
export function DropZone({ children, onFile, onText }: DropZoneProps) {
  const [highlighted, setHighlighted] = useState(false);
  const { handleFile } = useFileIntake(onFile);

  const onHostDragDrop = useEffectEvent((event: DragDropEvent) => {
    if (event.type === "enter" || event.type === "over") {
      setHighlighted(!tourRunning());
      return;
    }
    setHighlighted(false);
    if (event.type !== "drop" || event.paths.length === 0 || tourRunning()) return;
    readDocumentFile(event.paths[0]!).then(handleFile, (failure: unknown) => {
      // The host refused the path (size, type, scope) and names why.
      console.error("[DropZone] dropped file not read:", failure);
      toast.error(failureText(failure));
    });
  });

  useEffect(() => {
    if (!isDesktopHost()) return;
    let unlisten: (() => void) | null = null;
    let gone = false;
    onDragDrop((event) => onHostDragDrop(event)).then(
      (stop) => {
        if (gone) stop();
        else unlisten = stop;
      },
      (failure: unknown) => console.error("[DropZone] window drops unavailable:", failure),
    );
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    setHighlighted(false);
    if (tourRunning()) return;
    const file = event.dataTransfer.files[0];
    if (file) {
      void handleFile(file);
      return;
    }
    const text = event.dataTransfer.getData("text/plain");
    if (text !== "") void (onText ?? useDocumentStore.getState().pasteText)(text);
  };

  return (
    <div
      className="tavrin-drop-zone"
      data-testid="drop-zone"
      data-highlighted={highlighted}
      onDragOver={(event) => {
        event.preventDefault();
        setHighlighted(true);
      }}
      onDragLeave={(event) => {
        event.preventDefault();
        setHighlighted(false);
      }}
      onDrop={onDrop}
    >
      {children}
    </div>
  );
}
