// The host steps of the page's start: the boot signal, the backend identity,
// the failure reason and the wait for the backend.
import { setBackendIdentity } from "../api/identity";
import { apiBase } from "../api/transport";
import { invoke, isDesktopHost, listen, type UnlistenFn } from "./index";

/** The wait gives up after this long. */
export const BACKEND_WAIT_LIMIT_MS = 180_000;
/** Period of the wait's polls; the first runs one period after the race starts. */
export const BACKEND_POLL_INTERVAL_MS = 2_000;

/** Why the engine self-check failed, as the host keeps it. */
export type BackendFailureReason = "engine_import" | "engine_import_timeout" | (string & {});

/**
 * Obtains the token and the launch identity that every backend request
 * carries. The host answers them only at the backend's origin, so on the boot
 * page both become null (and requests carry no identity header).
 */
export async function establishBackendIdentity(): Promise<void> {
  if (!isDesktopHost()) return;
  try {
    const [token, launchId] = await Promise.all([
      invoke<string>("get_api_token"),
      invoke<string>("get_launch_identity"),
    ]);
    setBackendIdentity({ token, launchId });
  } catch (error) {
    setBackendIdentity({ token: null, launchId: null });
    console.error("[platform] Failed to establish the managed backend identity:", error);
  }
}

/** The reason the backend failed to start, or null (also when the host cannot say). */
export async function getBackendFailure(): Promise<BackendFailureReason | null> {
  if (!isDesktopHost()) return null;
  try {
    const reason = await invoke<string | null>("get_backend_failure");
    return typeof reason === "string" && reason !== "" ? reason : null;
  } catch {
    return null;
  }
}

/** Tells the host that the page runs, so it does not rebuild the window. */
export async function signalFrontendBooted(): Promise<void> {
  if (!isDesktopHost()) return;
  try {
    await invoke("frontend_booted");
  } catch {
    // Nothing to do: the host rebuilds the window once if it hears nothing.
  }
}

/** Calls `onDied` whenever the host reports that the backend process exited. */
export async function onBackendDied(onDied: () => void): Promise<UnlistenFn> {
  if (!isDesktopHost()) return () => {};
  try {
    return await listen("backend-died", () => onDied());
  } catch {
    return () => {};
  }
}

function isFailureReason(value: unknown): boolean {
  return typeof value === "string" && value !== "";
}

/** True when the backend's health route answers with JSON; the boot page's own HTML does not count. */
async function healthAnswers(): Promise<boolean> {
  const response = await fetch(`${apiBase()}/health`);
  if (!response.ok) return false;
  await response.json();
  return true;
}

/**
 * Waits until the backend is ready: true when it is, false when it failed or
 * did not become ready within the limit. Outside the host it is ready at once.
 */
export async function waitForBackend(limitMs: number = BACKEND_WAIT_LIMIT_MS): Promise<boolean> {
  if (!isDesktopHost()) return true;
  try {
    if (isFailureReason(await invoke("get_backend_failure"))) return false;
    if ((await invoke("is_backend_ready")) === true) return true;
  } catch {
    // Refused (say, a boot page that only starts waiting after the host left
    // its origin): the wait cannot learn more.
    return false;
  }
  return raceForReadiness(limitMs);
}

function raceForReadiness(limitMs: number): Promise<boolean> {
  return new Promise((resolve) => {
    let settled = false;
    const unlisteners: UnlistenFn[] = [];
    const limitTimer = setTimeout(() => settle(false), limitMs);
    // Polls overlap when one is slow; a late one finds the wait settled.
    const pollTimer = setInterval(() => void poll(), BACKEND_POLL_INTERVAL_MS);

    function settle(ready: boolean) {
      if (settled) return;
      settled = true;
      clearTimeout(limitTimer);
      clearInterval(pollTimer);
      unlisteners.forEach((unlisten) => unlisten());
      resolve(ready);
    }

    async function poll() {
      try {
        if (isFailureReason(await invoke("get_backend_failure"))) {
          settle(false);
          return;
        }
        if (await healthAnswers()) settle(true);
      } catch {
        // A poll that fails has no effect.
      }
    }

    function subscribe(event: string, ready: boolean) {
      listen(event, () => settle(ready)).then(
        (unlisten) => (settled ? unlisten() : unlisteners.push(unlisten)),
        () => {},
      );
    }

    subscribe("backend-ready", true);
    subscribe("backend-failed", false);
    // Readiness that came between the first check and the subscriptions.
    invoke("is_backend_ready").then(
      (ready) => ready === true && settle(true),
      () => {},
    );
  });
}
