import { vi } from "vitest";

export interface ToastCall {
  kind: "info" | "success" | "warning" | "error" | "loading";
  text: string;
  options: {
    id?: string | number;
    duration?: number;
    description?: string;
    action?: { label: string; onClick: (event?: unknown) => void };
  };
}

/** A stand-in for sonner's `toast` that records every call. */
function createFakeToast() {
  const calls: ToastCall[] = [];
  let nextId = 1;
  const record =
    (kind: ToastCall["kind"]) =>
    (text: string, options: ToastCall["options"] = {}) => {
      calls.push({ kind, text, options });
      return options.id ?? nextId++;
    };
  const toast = {
    info: vi.fn(record("info")),
    success: vi.fn(record("success")),
    warning: vi.fn(record("warning")),
    error: vi.fn(record("error")),
    loading: vi.fn(record("loading")),
    dismiss: vi.fn((_id?: string | number) => {}),
  };
  return {
    toast,
    calls,
    reset() {
      calls.length = 0;
      Object.values(toast).forEach((fn) => fn.mockClear());
    },
  };
}

/**
 * The one recording toast of a test file:
 * `vi.mock("sonner", async () => ({ toast: (await import("../test/fakeToast")).fakeToast.toast }))`.
 */
export const fakeToast = createFakeToast();
