import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/i18n";
import { installFakeHost, refuse, type FakeHost } from "../test/fakeHost";
import { fakeToast } from "../test/fakeToast";
import { downloadPercent, installUpdateWithProgress, runUpdateCheck, showUpdateToast } from "./updateNotices";

vi.mock("sonner", async () => ({ toast: (await import("../test/fakeToast")).fakeToast.toast }));

let host: FakeHost | null = null;
const open = vi.fn();

beforeEach(() => {
  fakeToast.reset();
  open.mockReset();
  vi.spyOn(window, "open").mockImplementation(open);
});

afterEach(async () => {
  host?.remove();
  host = null;
  vi.restoreAllMocks();
  await i18n.changeLanguage("en");
});

describe("runUpdateCheck", () => {
  it("offers the native update and never reads the manifest inside the host", async () => {
    host = installFakeHost({ check_native_update: { version: "1.2.0", notes: "Faster." }, check_for_update: null });
    await expect(runUpdateCheck("de")).resolves.toEqual({ kind: "native", version: "1.2.0", notes: "Faster." });
    host.answer("check_native_update", null);
    await expect(runUpdateCheck("en")).resolves.toBeNull();
    expect(host.commands()).toEqual(["check_native_update", "check_native_update"]);
  });

  it("falls back to the manifest when the native check fails, offering only newer versions", async () => {
    host = installFakeHost({
      check_native_update: refuse("error sending request"),
      check_for_update: { version: "1.0.9", url: "https://tavrin.app/d", notes: null },
      "plugin:app|version": "1.0.8",
    });
    await expect(runUpdateCheck("en")).resolves.toEqual({ kind: "legacy", version: "1.0.9", url: "https://tavrin.app/d", notes: null });
    for (const version of ["1.0.8", "v1.1.0", "1.0.8-beta"]) {
      host.answer("check_for_update", { version, url: "https://tavrin.app/d" });
      await expect(runUpdateCheck("en")).resolves.toBeNull();
    }
    host.answer("check_for_update", { version: 3 });
    await expect(runUpdateCheck("en")).resolves.toBeNull();
  });

  it("finds nothing outside the host", async () => {
    await expect(runUpdateCheck("en")).resolves.toBeNull();
  });
});

describe("the update toast", () => {
  it("stays until closed, with notes trimmed and cut to 800 characters", () => {
    showUpdateToast({ kind: "native", version: "1.2.0", notes: `  ${"n".repeat(1000)}  ` });
    const [call] = fakeToast.calls;
    expect(call).toMatchObject({ kind: "info", text: "A new version of Tavrin is available (v1.2.0)." });
    expect(call!.options.duration).toBe(Infinity);
    expect(call!.options.description).toBe("n".repeat(800));
    expect(call!.options.action?.label).toBe("Install & restart");
  });

  it("has no description for blank notes and opens the download for a manifest offer", async () => {
    await i18n.changeLanguage("de");
    showUpdateToast({ kind: "legacy", version: "1.2.0", url: "https://tavrin.app/d", notes: "   " });
    const [call] = fakeToast.calls;
    expect(call!.options.description).toBeUndefined();
    expect(call!.text).toBe(i18n.t("update.available", { version: "1.2.0" }));
    expect(call!.options.action?.label).toBe(i18n.t("update.download"));
    call!.options.action!.onClick();
    await vi.waitFor(() => expect(open).toHaveBeenCalledWith("https://tavrin.app/d", "_blank", "noopener,noreferrer"));
  });
});

describe("installUpdateWithProgress", () => {
  it.each([
    [0, 100, 0],
    [1, 3, 33],
    [2, 3, 67],
    [100, 100, 100],
    [101, 100, 100],
    [999_999, 1_000_000, 100],
  ])("%i of %i bytes shows %i %%", (downloaded, total, percent) => {
    expect(downloadPercent(downloaded, total)).toBe(percent);
  });

  it("replaces one toast: progress, then installed with a restart action", async () => {
    host = installFakeHost();
    const fake = host;
    let finish: () => void = () => {};
    fake.answer("install_native_update", () => new Promise((resolve) => (finish = () => resolve(null))));
    const running = installUpdateWithProgress("1.2.0");
    await vi.waitFor(() => expect(fake.commands()).toContain("install_native_update"));
    fake.emit("update-download-progress", { downloaded: 512, total: null });
    fake.emit("update-download-progress", { downloaded: 1, total: 0 });
    fake.emit("update-download-progress", { downloaded: 1_048_576, total: 2_097_152 });
    fake.emit("update-download-progress", { downloaded: 2_097_152, total: 2_097_152 });
    finish();
    await running;
    const id = fakeToast.toast.loading.mock.results[0]!.value;
    expect(fakeToast.calls.map((c) => [c.kind, c.text, c.options.duration])).toEqual([
      ["loading", "Downloading update… 0%", Infinity],
      ["loading", "Downloading update… 50%", Infinity],
      ["loading", "Downloading update… 100%", Infinity],
      ["success", "Update to v1.2.0 installed.", Infinity],
    ]);
    expect(fakeToast.calls.slice(1).every((c) => c.options.id === id)).toBe(true);
    expect(fakeToast.calls[3]!.options.action?.label).toBe("Restart now");

    fake.answer("restart_application", null);
    fakeToast.calls[3]!.options.action!.onClick();
    await vi.waitFor(() => expect(fake.commands()).toContain("restart_application"));
  });

  it("turns a failed installation into the manual-download toast", async () => {
    host = installFakeHost({
      install_native_update: refuse("no pending update — call check_native_update first"),
      check_for_update: { version: "1.2.0", url: "https://download.tavrin.app/t.deb" },
      open_external_url: null,
    });
    await i18n.changeLanguage("de");
    await installUpdateWithProgress("1.2.0");
    const last = fakeToast.calls.at(-1)!;
    expect(last.kind).toBe("error");
    expect(last.text).toBe(i18n.t("update.failed"));
    expect(host.calls.find((c) => c.command === "check_for_update")?.args).toEqual({ language: "de" });
    last.options.action!.onClick();
    await vi.waitFor(() =>
      expect(host!.calls.at(-1)).toEqual({ command: "open_external_url", args: { url: "https://download.tavrin.app/t.deb" } }),
    );

    host.answer("check_for_update", null);
    await installUpdateWithProgress("1.2.0");
    fakeToast.calls.at(-1)!.options.action!.onClick();
    await vi.waitFor(() =>
      expect(host!.calls.at(-1)).toEqual({ command: "open_external_url", args: { url: "https://tavrin.app/#download" } }),
    );
  });
});
