import { createRoot, type Root } from "react-dom/client";
import { connectBridgeNotifier } from "../bridge/bridgeNotices";
import { isDesktopHost, showConfirmation } from "../bridge/hostBridge";
import { establishBackendIdentity, onBackendDied, signalFrontendBooted, waitForBackend } from "../bridge/startup";
import { installCrashCapture } from "../crash/crashCapture";
import { showToast } from "../notices/toasts";
import { useUIStore } from "../stores/uiStore";
import { connectWorkspaceLinks } from "../stores/workspaceLinks";
import { useThemeStore } from "../theme/themeStore";
import { App } from "./App";
import { blockContextMenu } from "./contextMenu";
import { ErrorBoundary } from "./ErrorBoundary";
import type { BackendState } from "./StartupScreen";

/**
 * The page's start: crash capture, theme, the boot signal and the backend
 * identity, then the first frame; inside the host the backend wait decides
 * what follows, and a backend that dies replaces everything with the died
 * screen. Answers the page's root once the first outcome is drawn.
 */
export async function bootstrap(container: HTMLElement): Promise<Root> {
  installCrashCapture();
  // What the bridges and the workspace stores need of the shell, given once.
  connectBridgeNotifier(showToast);
  connectWorkspaceLinks({
    resetRoundTrip: () => useUIStore.getState().resetRoundTrip(),
    showConfirmation,
    showInfoToast: (text) => showToast("info", text),
  });
  useThemeStore.getState().init();
  void signalFrontendBooted();
  await establishBackendIdentity();
  const inHost = isDesktopHost();
  if (inHost) blockContextMenu();

  const root = createRoot(container);
  const render = (state: BackendState) =>
    root.render(
      <ErrorBoundary>
        <App backendState={state} />
      </ErrorBoundary>,
    );

  render(inHost ? "starting" : "ready");
  if (!inHost) return root;
  void onBackendDied(() => render("died"));
  render((await waitForBackend()) ? "ready" : "failed");
  return root;
}
