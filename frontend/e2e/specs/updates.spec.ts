import { expect, test } from "../fixtures/test";
import { refusal } from "../fixtures/fakeHost";

test.describe("update notices", () => {
  test("offers nothing outside the host", async ({ app, setting }) => {
    test.skip(setting !== "browser");
    await app.openReady();
    await app.frame.openTab("settings");
    await app.toasts.expectNone();
  });

  test.describe("inside the host", () => {
    test.skip(({ setting }) => setting !== "host", "updates come through the host");

    test("installs a native update with progress and offers the restart", async ({ app }) => {
      app.fakeHost.on("check_native_update", { version: "1.2.0", notes: "  Faster detection.  " });
      let finishInstall: () => void = () => {};
      app.fakeHost.on("install_native_update", () => new Promise<null>((resolve) => (finishInstall = () => resolve(null))));
      await app.openReady();
      const offer = app.t("update.available", { version: "1.2.0" });
      const toast = await app.toasts.expectShown(offer);
      await expect(toast).toContainText("Faster detection.");
      expect(app.fakeHost.calls("check_native_update")[0]!.args).toEqual({ language: app.language });
      await app.toasts.clickAction(offer, app.t("update.install"));

      await app.toasts.expectShown(app.t("update.downloading", { percent: 0 }));
      await expect.poll(() => app.fakeHost.calls("install_native_update")).toHaveLength(1);
      await app.fakeHost.emit("update-download-progress", { downloaded: 1_048_576, total: 4_194_304 });
      await app.toasts.expectShown(app.t("update.downloading", { percent: 25 }));
      await app.fakeHost.emit("update-download-progress", { downloaded: 4_194_304, total: 4_194_304 });
      await app.toasts.expectShown(app.t("update.downloading", { percent: 100 }));
      finishInstall();
      const installed = app.t("update.installed", { version: "1.2.0" });
      await app.toasts.expectShown(installed);
      await app.toasts.clickAction(installed, app.t("update.restart"));
      await expect.poll(() => app.fakeHost.calls("restart_application")).toHaveLength(1);
    });

    test("turns a failed installation into a download offer", async ({ app }) => {
      app.fakeHost.on("check_native_update", { version: "1.2.0" });
      app.fakeHost.on("install_native_update", refusal("Download request failed with status: 404"));
      app.fakeHost.on("check_for_update", { version: "1.2.0", url: "https://download.tavrin.app/tavrin-1.2.0.deb" });
      await app.openReady();
      const offer = app.t("update.available", { version: "1.2.0" });
      await app.toasts.clickAction(offer, app.t("update.install"));
      await app.toasts.clickAction(app.t("update.failed"), app.t("update.download"));
      await expect
        .poll(() => app.fakeHost.calls("open_external_url").map((c) => c.args.url))
        .toEqual(["https://download.tavrin.app/tavrin-1.2.0.deb"]);
    });

    test("falls back to the version manifest when the signed check fails", async ({ app }) => {
      app.fakeHost.on("check_native_update", refusal("invalid TAVRIN_UPDATER_URL: relative URL without a base"));
      app.fakeHost.on("check_for_update", { version: "1.0.9", url: "https://evil.example/tavrin.exe", notes: "Fixes." });
      await app.openReady();
      const offer = app.t("update.available", { version: "1.0.9" });
      await app.toasts.clickAction(offer, app.t("update.download"));
      // An address outside the maker's hosts is replaced by the download page.
      await expect.poll(() => app.fakeHost.calls("open_external_url").map((c) => c.args.url)).toEqual(["https://tavrin.app/#download"]);
    });

    test("makes no offer for a manifest version that is not newer", async ({ app, hostVersion }) => {
      app.fakeHost.on("check_native_update", refusal("error sending request"));
      app.fakeHost.on("check_for_update", { version: hostVersion, url: "https://tavrin.app/download" });
      await app.openReady();
      await expect.poll(() => app.fakeHost.calls("check_for_update")).toHaveLength(1);
      await app.toasts.expectNone();
    });
  });
});
