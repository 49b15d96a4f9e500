import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { DRAG_DROP_EVENTS } from "../../bridge";
import "../../i18n/i18n";
import { useDocumentStore } from "../../stores/documentStore";
import { installFakeHost, type FakeHost } from "../../test/fakeHost";
import { fakeToast } from "../../test/fakeToast";
import { restoreWorkspaceStoresAfterEach } from "../../test/workspaceStores";
import { useTourStore } from "../../tour/tourStore";
import { DropZone } from "./DropZone";

vi.mock("sonner", async () => ({ toast: (await import("../../test/fakeToast")).fakeToast.toast }));

restoreWorkspaceStoresAfterEach();
let host: FakeHost | null = null;

afterEach(() => {
  cleanup();
  useTourStore.setState({ running: false });
  host?.remove();
  host = null;
  fakeToast.reset();
});

const zone = () => screen.getByTestId("zone").parentElement as HTMLElement;

function showZone(onFile = vi.fn(), onText?: (text: string) => void) {
  render(
    <DropZone onFile={onFile} onText={onText}>
      <span data-testid="zone">drop here</span>
    </DropZone>,
  );
  return onFile;
}

describe("DropZone", () => {
  it("in the host, takes the first path of a window drop, read through the host", async () => {
    host = installFakeHost({ read_document_file: ({ path }: Record<string, unknown>) => new TextEncoder().encode(`bytes of ${path}`) });
    const onFile = showZone();
    await act(async () => {});
    expect(host.listening()).toEqual(Object.values(DRAG_DROP_EVENTS));

    act(() => host!.emit(DRAG_DROP_EVENTS.enter, { paths: ["/x/answer.txt"] }));
    expect(zone()).toHaveAttribute("data-highlighted", "true");
    await act(async () => host!.emit(DRAG_DROP_EVENTS.drop, { paths: ["/x/answer.txt", "/x/second.txt"] }));
    expect(zone()).toHaveAttribute("data-highlighted", "false");
    expect(host.calls.filter((c) => c.command === "read_document_file")).toEqual([
      { command: "read_document_file", args: { path: "/x/answer.txt" } },
    ]);
    const file = onFile.mock.calls[0]![0] as File;
    expect([file.name, file.type, await file.text()]).toEqual(["answer.txt", "text/plain", "bytes of /x/answer.txt"]);

    cleanup();
    expect(host.listening()).toEqual([]);
  });

  it("in the host, a path the host refuses to read ends the drop with the host's text", async () => {
    host = installFakeHost({
      read_document_file: () => {
        throw "selected file exceeds the 50 MiB limit";
      },
    });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const onFile = showZone();
    await act(async () => {});
    await act(async () => host!.emit(DRAG_DROP_EVENTS.drop, { paths: ["/x/huge.txt"] }));
    expect(onFile).not.toHaveBeenCalled();
    expect(fakeToast.calls.map((c) => [c.kind, c.text])).toEqual([["error", "selected file exceeds the 50 MiB limit"]]);
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });

  it("passes dropped text unchanged; without a text handler it is pasted into the workspace", async () => {
    const pasteText = vi.fn(async () => {});
    useDocumentStore.setState({ pasteText });
    showZone();
    fireEvent.drop(zone(), { dataTransfer: { files: [], getData: () => "  only blanks around  " } });
    expect(pasteText).toHaveBeenCalledWith("  only blanks around  ");
  });

  it("checks a dropped file before handing it on", async () => {
    const onFile = showZone();
    const tooLarge = new File(["x"], "big.txt", { type: "text/plain" });
    Object.defineProperty(tooLarge, "size", { value: 50 * 1024 * 1024 + 1 });
    await act(async () => fireEvent.drop(zone(), { dataTransfer: { files: [tooLarge], getData: () => "" } }));
    expect(onFile).not.toHaveBeenCalled();
    expect(fakeToast.calls.map((c) => c.text)).toEqual(["File too large. Maximum size is 50 MB."]);
  });

  it("takes nothing while the guided tour runs, neither a window drop nor one on the zone", async () => {
    host = installFakeHost({ read_document_file: () => new TextEncoder().encode("bytes") });
    const pasteText = vi.fn(async () => {});
    useDocumentStore.setState({ pasteText });
    const onFile = showZone();
    await act(async () => {});
    // Only the flag: the tour's demo world plays no part in what the zone takes.
    useTourStore.setState({ running: true });

    act(() => host!.emit(DRAG_DROP_EVENTS.enter, { paths: ["/x/letter.txt"] }));
    expect(zone()).toHaveAttribute("data-highlighted", "false");
    await act(async () => host!.emit(DRAG_DROP_EVENTS.drop, { paths: ["/x/letter.txt"] }));
    const letter = new File(["x"], "letter.txt", { type: "text/plain" });
    await act(async () => fireEvent.drop(zone(), { dataTransfer: { files: [letter], getData: () => "" } }));
    fireEvent.drop(zone(), { dataTransfer: { files: [], getData: () => "Erika Muster" } });

    expect(host.calls.filter((c) => c.command === "read_document_file")).toEqual([]);
    expect(onFile).not.toHaveBeenCalled();
    expect(pasteText).not.toHaveBeenCalled();
  });
});
