/**
 * What the workspace stores need of the shell: resetting the copied-for-a-
 * language-model flag of the UI store, asking the user to confirm (the host's
 * dialog, or the browser's), and showing an information toast. The shell
 * connects them once at start-up, so these stores depend on no view library
 * and no shell module.
 */
export interface WorkspaceLinks {
  resetRoundTrip: () => void;
  showConfirmation: (message: string) => Promise<boolean>;
  showInfoToast: (text: string) => void;
}

const UNCONNECTED: WorkspaceLinks = {
  resetRoundTrip: () => {},
  showConfirmation: async (message) => window.confirm(message),
  showInfoToast: () => {},
};

let links: WorkspaceLinks = UNCONNECTED;

/** Connects the shell's facilities; members left out keep their current value. */
export function connectWorkspaceLinks(connected: Partial<WorkspaceLinks>): void {
  links = { ...links, ...connected };
}

export function workspaceLinks(): WorkspaceLinks {
  return links;
}
