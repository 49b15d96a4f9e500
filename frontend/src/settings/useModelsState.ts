import { useEffect, useState } from "react";
import { backendApi } from "../api/backendApi";
import { allModelsDownloaded } from "../models/modelDownload";

/** Whether every detection model is on the machine; "unknown" until answered, and after a failed or unreadable answer. */
export type ModelsState = "unknown" | "complete" | "incomplete";

/** Asks the backend once, when the calling view is created. */
export function useModelsState(): ModelsState {
  const [state, setState] = useState<ModelsState>("unknown");
  useEffect(() => {
    let shown = true;
    backendApi.models.status().then(
      (status) => {
        const complete = allModelsDownloaded(status);
        if (shown && complete !== null) setState(complete ? "complete" : "incomplete");
      },
      () => {},
    );
    return () => {
      shown = false;
    };
  }, []);
  return state;
}
