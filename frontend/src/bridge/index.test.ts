import { afterEach, describe, expect, it, vi } from "vitest";
import { IPC_GLOBAL, getVersion, invoke, isDesktopHost, listen, onDragDrop, type IpcGlobal } from "./index";

function installHost(host: Partial<IpcGlobal>) {
  (window as unknown as Record<string, unknown>)[IPC_GLOBAL] = host;
}

afterEach(() => {
  delete (window as unknown as Record<string, unknown>)[IPC_GLOBAL];
});

describe("bridge", () => {
  it("detects the host by its global, on every call", () => {
    expect(isDesktopHost()).toBe(false);
    installHost({});
    expect(isDesktopHost()).toBe(true);
  });

  it("rejects outside the host", async () => {
    await expect(invoke("anything")).rejects.toThrow("not running inside the desktop host");
  });

  it("passes commands and answers through", async () => {
    const hostInvoke = vi.fn().mockResolvedValue("1.0.8");
    installHost({ invoke: hostInvoke });
    await expect(getVersion()).resolves.toBe("1.0.8");
    expect(hostInvoke).toHaveBeenCalledWith("plugin:app|version", {});
  });

  it("maps the four drag-drop events", async () => {
    const handlers = new Map<string, (e: { event: string; payload: unknown }) => void>();
    const unlisten = vi.fn();
    installHost({
      listen: vi.fn(async (event: string, handler: (e: { event: string; payload: unknown }) => void) => {
        handlers.set(event, handler);
        return unlisten;
      }),
    });
    const seen: unknown[] = [];
    const stop = await onDragDrop((e) => seen.push(e));
    handlers.get("webframe://drag-enter")?.({ event: "webframe://drag-enter", payload: { paths: ["/a"] } });
    handlers.get("webframe://drag-drop")?.({ event: "webframe://drag-drop", payload: { paths: ["/a", 3] } });
    handlers.get("webframe://drag-leave")?.({ event: "webframe://drag-leave", payload: null });
    expect(seen).toEqual([
      { type: "enter", paths: ["/a"] },
      { type: "drop", paths: ["/a"] },
      { type: "leave" },
    ]);
    stop();
    expect(unlisten).toHaveBeenCalledTimes(4);
  });

  it("delivers events to listeners", async () => {
    installHost({ listen: vi.fn(async () => () => {}) });
    await expect(listen("backend-ready", () => {})).resolves.toBeTypeOf("function");
  });
});
