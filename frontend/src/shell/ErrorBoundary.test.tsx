import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "../i18n/i18n";
import { installFakeHost, type FakeHost } from "../test/fakeHost";
import { ErrorBoundary } from "./ErrorBoundary";

const captureError = vi.hoisted(() => vi.fn());
vi.mock("../crash/crashCapture", () => ({ captureError }));

function Broken(): never {
  throw new Error("render failed");
}

let host: FakeHost | null = null;
const reload = vi.fn();

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  Object.defineProperty(window, "location", { value: { ...window.location, reload }, configurable: true });
});

afterEach(() => {
  host?.remove();
  host = null;
  vi.restoreAllMocks();
});

describe("ErrorBoundary", () => {
  it("shows its children while they render", () => {
    render(
      <ErrorBoundary>
        <p>fine</p>
      </ErrorBoundary>,
    );
    expect(screen.getByText("fine")).toBeInTheDocument();
  });

  it("replaces a failed view with the error screen, reports the error, and reloads on request", () => {
    host = installFakeHost({ open_logs_directory: null });
    render(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByRole("alert")).toHaveTextContent("Something went wrong");
    expect(captureError).toHaveBeenCalledWith(expect.objectContaining({ message: "render failed" }));
    expect(screen.getByRole("button", { name: "Open Logs Folder" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Contact Support" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Reload Tavrin" }));
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it("has no open-logs button outside the host", () => {
    render(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.queryByRole("button", { name: "Open Logs Folder" })).toBeNull();
  });
});
