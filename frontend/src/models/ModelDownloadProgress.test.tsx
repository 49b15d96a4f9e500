import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "../i18n/i18n";
import { fakeFetch, jsonResponse, type SeenRequest } from "../test/fakeFetch";
import { eventStreamResponse, sseEvent as frame } from "../test/fakeEventStream";
import ModelDownloadProgress from "./ModelDownloadProgress";

const STATUS = {
  models: {
    flair: { downloaded: true, model_type: "ner_flair_de", size_mb: 700 },
    big: { downloaded: false, model_type: "slm", size_mb: 1500 },
    small: { downloaded: false, model_type: "slm", size_mb: 900 },
  },
  total_download_mb: 2400,
};

type Streams = Array<ReturnType<typeof eventStreamResponse>>;

function backend(
  status: () => Response = () => jsonResponse(STATUS),
  download?: (r: SeenRequest) => Response,
  { bodyFollowsAbort = true } = {},
) {
  const streams: Streams = [];
  const stub = fakeFetch((request) => {
    if (request.url === "/api/models/status") return status();
    if (download) return download(request);
    const stream = eventStreamResponse(bodyFollowsAbort ? request.signal : undefined);
    streams.push(stream);
    return stream.response;
  });
  vi.stubGlobal("fetch", stub.fetch);
  return { streams, requests: stub.requests };
}

const card = (name: string) => screen.getAllByTestId("model-card").find((el) => el.dataset.model === name)!;
const screenPhase = () => screen.getByTestId("model-download").dataset.phase;

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("ModelDownloadProgress", () => {
  it("opens the gate 500 ms after a check that finds every model (also none)", async () => {
    vi.useFakeTimers();
    backend(() => jsonResponse({ models: {}, total_download_mb: 0 }));
    const onComplete = vi.fn();
    render(<ModelDownloadProgress onComplete={onComplete} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByText("All models downloaded!")).toBeInTheDocument();
    expect(screen.getByText("You're all set. Starting Tavrin...")).toBeInTheDocument();
    expect(screen.queryByRole("button")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(499));
    expect(onComplete).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it("offers the download with the models, their names and the total size", async () => {
    backend();
    render(<ModelDownloadProgress onComplete={() => {}} />);
    expect(await screen.findByRole("button", { name: "Download Models" })).toBeInTheDocument();
    expect(screen.getByText("Total download: ~2.4 GB")).toBeInTheDocument();
    expect(within(card("flair")).getByText("Semantic Analysis (German)")).toBeInTheDocument();
    expect(within(card("flair")).getByText("Downloaded")).toBeInTheDocument();
    expect(within(card("big")).getByText("Context Verification")).toBeInTheDocument();
    expect(within(card("big")).getByText("1.5 GB")).toBeInTheDocument();
    expect(within(card("small")).getByText("Context Verification (compact fallback)")).toBeInTheDocument();
    expect(within(card("small")).getByText("900 MB")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Skip for now" })).toBeInTheDocument();
  });

  it("follows the stream, also across split frames, and opens the gate 1 s after it completes", async () => {
    vi.useFakeTimers();
    const { streams, requests } = backend();
    const onComplete = vi.fn();
    render(<ModelDownloadProgress onComplete={onComplete} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Download Models" }));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(screenPhase()).toBe("downloading");
    const download = requests.find((r) => r.url === "/api/models/download")!;
    expect(download.method).toBe("POST");
    expect(download.headers.Accept).toBe("text/event-stream");
    expect(download.headers["Content-Type"]).toBeUndefined();

    const stream = streams[0]!;
    const split = frame("model_progress", { model_name: "big", downloaded_bytes: 300_000_000, total_bytes: 1.5e9, percentage: 20, status: "downloading" });
    await act(async () => {
      stream.write(split.slice(0, 30));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(within(card("big")).getByText("1.5 GB")).toBeInTheDocument();
    await act(async () => {
      stream.write(split.slice(30) + frame("model_progress", { model_name: "small", status: "downloading", percentage: 0 }));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(within(card("big")).getByText("Downloading... 20%")).toBeInTheDocument();
    expect(within(card("small")).getByText("Downloading...")).toBeInTheDocument();
    expect(card("small").querySelector(".shimmer-bar")).not.toBeNull();
    // 700 MB done + 300 MB of 1500 MB, of 3100 MB in all.
    const overall = screen.getByTestId("model-download-overall");
    expect(within(overall).getByText("1 of 3 models")).toBeInTheDocument();
    expect(within(overall).getByText("32%")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Cancel" })).toBeInTheDocument();

    await act(async () => {
      stream.write(frame("model_progress", { model_name: "big", status: "complete", percentage: 100 }));
      stream.write(frame("model_progress", { model_name: "small", status: "complete", percentage: 100 }));
      stream.write(frame("complete", { failed: 0 }));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(screenPhase()).toBe("complete");
    await act(() => vi.advanceTimersByTimeAsync(999));
    expect(onComplete).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it("shows failed models and retries with a new download", async () => {
    const { streams } = backend();
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(<ModelDownloadProgress onComplete={() => {}} />);
    await user.click(await screen.findByRole("button", { name: "Download Models" }));
    await act(async () => {
      streams[0]!.write(frame("model_progress", { model_name: "big", status: "downloading", total_bytes: 10 }));
      streams[0]!.write("event: model_progress\ndata: {broken\n\n");
      streams[0]!.write(frame("model_error", { model_name: "big", message: "disk full" }));
      streams[0]!.write(frame("complete", { failed: 1 }));
      streams[0]!.close();
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(screen.getByTestId("model-download-error")).toHaveTextContent(
      "Some models failed to download. You can retry or skip for now.",
    );
    expect(within(card("big")).getByText("Download failed")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Retry" }));
    expect(streams).toHaveLength(2);
    expect(screen.queryByTestId("model-download-error")).toBeNull();
    expect(within(card("big")).getByText("1.5 GB")).toBeInTheDocument();
  });

  it("returns to the offer on cancel and ignores the cancelled stream's late events", async () => {
    // A body that still delivers what was on its way after the abort.
    const { streams } = backend(undefined, undefined, { bodyFollowsAbort: false });
    const onComplete = vi.fn();
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(<ModelDownloadProgress onComplete={onComplete} />);
    await user.click(await screen.findByRole("button", { name: "Download Models" }));
    await act(async () => {
      streams[0]!.write(frame("model_progress", { model_name: "big", status: "downloading", percentage: 50 }));
      await vi.advanceTimersByTimeAsync(0);
    });
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screenPhase()).toBe("needsDownload");
    expect(within(card("big")).getByText("1.5 GB")).toBeInTheDocument();
    await act(async () => {
      streams[0]!.write(frame("complete", { failed: 0 }));
      await vi.advanceTimersByTimeAsync(2000);
    });
    expect(screenPhase()).toBe("needsDownload");
    expect(screen.queryByTestId("model-download-error")).toBeNull();
    expect(onComplete).not.toHaveBeenCalled();
  });

  it("stays downloading when the stream ends without complete", async () => {
    const { streams } = backend();
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(<ModelDownloadProgress onComplete={() => {}} />);
    await user.click(await screen.findByRole("button", { name: "Download Models" }));
    await act(async () => {
      streams[0]!.close();
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(screenPhase()).toBe("downloading");
    expect(screen.getByRole("button", { name: "Cancel" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Skip for now" })).toBeInTheDocument();
  });

  it.each([
    [() => jsonResponse({ detail: "A download is already running" }, 409), "A download is already running"],
    [() => new Response("<html>", { status: 500 }), "Download failed"],
    [() => new Response(null, { status: 200 }), "No response body"],
  ])("shows why the download was refused (%#)", async (answer, text) => {
    backend(undefined, answer);
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(<ModelDownloadProgress onComplete={() => {}} />);
    await user.click(await screen.findByRole("button", { name: "Download Models" }));
    expect(await screen.findByTestId("model-download-error")).toHaveTextContent(text);
    expect(screenPhase()).toBe("error");
  });

  it("shows a network failure's own message", async () => {
    const { streams } = backend();
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(<ModelDownloadProgress onComplete={() => {}} />);
    await user.click(await screen.findByRole("button", { name: "Download Models" }));
    await act(async () => {
      streams[0]!.fail(new TypeError("network error"));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(screen.getByTestId("model-download-error")).toHaveTextContent("network error");
  });

  it("says the backend is starting when the status check fails; Skip opens the gate", async () => {
    backend(() => jsonResponse({ detail: "nope" }, 503));
    const onComplete = vi.fn();
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(<ModelDownloadProgress onComplete={onComplete} />);
    expect(await screen.findByTestId("model-download-error")).toHaveTextContent("Backend is starting up...");
    expect(screen.getByRole("button", { name: "Retry" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Skip for now" }));
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it("aborts a running download when it goes away", async () => {
    const { requests } = backend();
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    const view = render(<ModelDownloadProgress onComplete={() => {}} />);
    await user.click(await screen.findByRole("button", { name: "Download Models" }));
    const signal = requests.find((r) => r.url === "/api/models/download")!.signal!;
    expect(signal.aborted).toBe(false);
    view.unmount();
    expect(signal.aborted).toBe(true);
  });
});
