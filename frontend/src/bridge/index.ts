// The page side of the desktop host's command bridge.
//
// The host installs its IPC object on `window` in the top frame of every page
// it shows; this module is the only code that touches it. Outside the host
// (a plain browser) `isDesktopHost()` is false and every call rejects.

/** Name of the property the host places on `window`. */
export const IPC_GLOBAL = "__TAVRIN_IPC__";

export type UnlistenFn = () => void;

export interface HostEvent<T> {
  event: string;
  payload: T;
}

/** Arguments of a command: a JSON object, or raw bytes sent as the body. */
export type InvokeArgs = Record<string, unknown> | ArrayBuffer | Uint8Array;

/** The object the host installs (see the host's framework for its wire form). */
export interface IpcGlobal {
  invoke(command: string, args?: InvokeArgs): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent<unknown>) => void): Promise<UnlistenFn>;
}

export type DragDropEvent =
  | { type: "enter"; paths: string[] }
  | { type: "over" }
  | { type: "drop"; paths: string[] }
  | { type: "leave" };

/** The framework's names for the main window's drag-drop events. */
export const DRAG_DROP_EVENTS = {
  enter: "webframe://drag-enter",
  over: "webframe://drag-over",
  drop: "webframe://drag-drop",
  leave: "webframe://drag-leave",
} as const;

function ipc(): IpcGlobal | undefined {
  if (typeof window === "undefined") return undefined;
  const value = (window as unknown as Record<string, unknown>)[IPC_GLOBAL];
  return value && typeof value === "object" ? (value as IpcGlobal) : undefined;
}

/** Whether the page runs inside the desktop host. Evaluated on every call. */
export function isDesktopHost(): boolean {
  return ipc() !== undefined;
}

function requireIpc(): IpcGlobal {
  const bridge = ipc();
  if (!bridge) throw new Error("not running inside the desktop host");
  return bridge;
}

/**
 * Calls a host command. Resolves with its JSON answer, or with an ArrayBuffer
 * for commands that answer raw bytes; rejects with the host's error text.
 */
export async function invoke<T>(command: string, args?: InvokeArgs): Promise<T> {
  return (await requireIpc().invoke(command, args ?? {})) as T;
}

/** Subscribes to a host event; resolves to the function that unsubscribes. */
export async function listen<T>(event: string, handler: (event: HostEvent<T>) => void): Promise<UnlistenFn> {
  return requireIpc().listen(event, handler as (event: HostEvent<unknown>) => void);
}

/** The application version the host reports. */
export async function getVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

/** Subscribes to the window's drag-drop events (all four kinds). */
export async function onDragDrop(handler: (event: DragDropEvent) => void): Promise<UnlistenFn> {
  const paths = (payload: unknown): string[] => {
    const list = (payload as { paths?: unknown } | null)?.paths;
    return Array.isArray(list) ? list.filter((p): p is string => typeof p === "string") : [];
  };
  const unlisteners = await Promise.all([
    listen(DRAG_DROP_EVENTS.enter, (e) => handler({ type: "enter", paths: paths(e.payload) })),
    listen(DRAG_DROP_EVENTS.over, () => handler({ type: "over" })),
    listen(DRAG_DROP_EVENTS.drop, (e) => handler({ type: "drop", paths: paths(e.payload) })),
    listen(DRAG_DROP_EVENTS.leave, () => handler({ type: "leave" })),
  ]);
  return () => unlisteners.forEach((unlisten) => unlisten());
}
