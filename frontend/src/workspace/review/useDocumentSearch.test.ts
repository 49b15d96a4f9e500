import "../../i18n/i18n";
import { act, cleanup, renderHook } from "@testing-library/react";
import type { ViewMode } from "../../stores/detectionStore";
import type { ViewerMode } from "../viewer/viewerState";
import { SEARCH_DELAY_MS, useDocumentSearch } from "./useDocumentSearch";

afterEach(cleanup);
beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function press(init: KeyboardEventInit): boolean {
  const event = new KeyboardEvent("keydown", { key: "f", cancelable: true, ...init });
  window.dispatchEvent(event);
  return event.defaultPrevented;
}

function search(props: { id?: string; text?: string; mode?: ViewerMode; viewMode?: ViewMode } = {}) {
  return renderHook((p: { id: string; text: string; mode: ViewerMode; viewMode: ViewMode }) => useDocumentSearch(p.id, p.text, p.mode, p.viewMode), {
    initialProps: { id: "doc", text: "anna and Anna met ANNA", mode: "review", viewMode: "original", ...props },
  });
}

function type(view: ReturnType<typeof search>, query: string) {
  act(() => view.result.current.bar.onQueryChange(query));
  act(() => vi.advanceTimersByTime(SEARCH_DELAY_MS));
}

describe("the viewer's search", () => {
  it.each<[string, KeyboardEventInit, ViewerMode, boolean]>([
    ["Ctrl+F", { ctrlKey: true }, "review", true],
    ["Cmd+F", { metaKey: true, key: "F" }, "plain", true],
    ["Ctrl+Shift+F", { ctrlKey: true, shiftKey: true, key: "F" }, "review", true],
    ["Ctrl+Alt+F", { ctrlKey: true, altKey: true }, "review", false],
    ["F alone", {}, "review", false],
    ["Ctrl+F in result mode", { ctrlKey: true }, "result", false],
  ])("%s opens it: %s", (_name, init, mode, opens) => {
    const view = search({ mode });
    let prevented = false;
    act(() => {
      prevented = press(init);
    });
    expect(view.result.current.open).toBe(opens);
    expect(prevented).toBe(opens);
  });

  it("searches the query once it rested, steps around, and resets on close", () => {
    const view = search();
    act(() => void press({ ctrlKey: true }));
    act(() => view.result.current.bar.onQueryChange("anna"));
    expect(view.result.current.bar.matchCount).toBe(0);
    act(() => vi.advanceTimersByTime(SEARCH_DELAY_MS));
    expect(view.result.current.bar.matchCount).toBe(3);
    act(() => view.result.current.bar.onPrev());
    expect(view.result.current.currentIndex).toBe(2);
    act(() => view.result.current.bar.onNext());
    expect(view.result.current.currentIndex).toBe(0);
    act(() => view.result.current.bar.onNext());
    act(() => view.result.current.bar.onToggleCase(true));
    expect([view.result.current.bar.matchCount, view.result.current.currentIndex]).toEqual([1, 0]);
    act(() => view.result.current.bar.onClose());
    expect(view.result.current).toMatchObject({ open: false, matches: [], bar: { query: "", caseSensitive: true } });
  });

  it("is off in the preview with a reason, and keeps the query through result mode", () => {
    const view = search();
    act(() => void press({ ctrlKey: true }));
    type(view, "anna");
    view.rerender({ id: "doc", text: "anna and Anna met ANNA", mode: "review", viewMode: "anonymized" });
    expect(view.result.current).toMatchObject({ reviewActive: false, matches: [], bar: { disabledReason: "Search is available in the original view" } });
    view.rerender({ id: "doc", text: "anna and Anna met ANNA", mode: "result", viewMode: "original" });
    expect(view.result.current.open).toBe(false);
    view.rerender({ id: "doc", text: "anna and Anna met ANNA", mode: "review", viewMode: "original" });
    act(() => void press({ ctrlKey: true }));
    expect(view.result.current).toMatchObject({ open: true, reviewActive: true, bar: { query: "anna", matchCount: 3 } });
    view.rerender({ id: "other", text: "anna", mode: "review", viewMode: "original" });
    expect(view.result.current).toMatchObject({ open: false, bar: { query: "" } });
  });
});
