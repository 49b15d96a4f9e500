import { renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import "../i18n/i18n";
import { installFakeHost } from "../test/fakeHost";
import { fakeToast } from "../test/fakeToast";
import { useClipboard } from "./useClipboard";

vi.mock("sonner", async () => ({ toast: (await import("../test/fakeToast")).fakeToast.toast }));

afterEach(() => {
  fakeToast.reset();
});

function clipboard(writeText: (text: string) => Promise<void>) {
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
}

describe("copyToClipboard", () => {
  it("copies with the browser's clipboard, also inside the host, and says so once", async () => {
    const host = installFakeHost({});
    const writeText = vi.fn(async () => {});
    clipboard(writeText);
    const { result } = renderHook(() => useClipboard());
    await result.current.copyToClipboard("[PERSON_1] wrote");
    expect(writeText).toHaveBeenCalledWith("[PERSON_1] wrote");
    expect(host.calls).toEqual([]);
    expect(fakeToast.calls).toEqual([{ kind: "success", text: "Copied to clipboard", options: {} }]);
    host.remove();
  });

  it("shows one error toast and resolves when the clipboard refuses", async () => {
    clipboard(async () => {
      throw new DOMException("denied", "NotAllowedError");
    });
    const { result } = renderHook(() => useClipboard());
    await expect(result.current.copyToClipboard("x")).resolves.toBeUndefined();
    expect(fakeToast.calls).toEqual([{ kind: "error", text: "Failed to copy to clipboard", options: {} }]);
  });
});
