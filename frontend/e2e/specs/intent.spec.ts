import { expect, test } from "../fixtures/test";
import { TOUR_WORLDS } from "../../src/tour/demo/tourWorld";

test.describe("integration intent", () => {
  test.skip(({ setting }) => setting !== "host", "assistants reach the application through the host");

  test("subscribes before it takes the request the host kept, and opens that document", async ({ app, backend }) => {
    const document = await backend.api<{ id: string }>("POST", "/api/documents/paste", { text: "Max Mustermann, max@example.com" });
    app.fakeHost.pendingIntent = document.id;
    await app.openReady();
    await expect.poll(() => backend.answered("GET", `/api/documents/${document.id}`).length).toBeGreaterThanOrEqual(1);
    const sequence = app.fakeHost.sequence();
    expect(sequence.indexOf("listen:integration-open-document")).toBeGreaterThanOrEqual(0);
    expect(sequence.indexOf("listen:integration-open-document")).toBeLessThan(sequence.indexOf("get_integration_intent"));
    await expect(app.frame.tab("anonymize")).toHaveAttribute("aria-selected", "true");
    // Opened and, being only uploaded, detected: read for its status, when
    // opened and when the run completes.
    await expect(app.workspace.viewer.button("detection.reDetect")).toBeVisible();
    const reads = () => backend.answered("GET", `/api/documents/${document.id}`).length;
    await expect.poll(reads).toBe(3);
    // Taken: a reload does not open it again.
    await app.page.reload();
    await app.frame.expectShown();
    await expect.poll(() => app.fakeHost.calls("get_integration_intent")).toHaveLength(2);
    expect(reads()).toBe(3);
  });

  test("opens a document an assistant asks for while the application runs", async ({ app, backend }) => {
    const document = await backend.api<{ id: string }>("POST", "/api/documents/paste", { text: "Erika Musterfrau" });
    await app.openReady();
    await app.frame.openTab("deanonymize");
    await app.fakeHost.emit("integration-open-document", { document_id: document.id });
    await expect(app.frame.tab("anonymize")).toHaveAttribute("aria-selected", "true");
    // The event's request is taken from the host too, so a reload does not open it again.
    expect(app.fakeHost.calls("get_integration_intent")).toHaveLength(2);
  });

  test("ignores a request for a document the backend does not know", async ({ app }) => {
    await app.openReady();
    await app.frame.openTab("settings");
    await app.fakeHost.emit("integration-open-document", { document_id: "no-such-document" });
    await expect.poll(() => app.fakeHost.calls("get_integration_intent")).toHaveLength(2);
    await expect(app.frame.tab("settings")).toHaveAttribute("aria-selected", "true");
  });

  test.describe("during the guided tour", () => {
    test.use({ tourTaken: false });

    test("keeps the request until the tour ends, then opens that document", async ({ app, backend, language }) => {
      const document = await backend.api<{ id: string }>("POST", "/api/documents/paste", { text: "Erika Musterfrau, erika@example.com" });
      await app.openReady();
      await app.tour.expectStep("welcome", 1);
      await app.tour.press("ArrowRight");
      await app.tour.press("ArrowRight");
      await app.tour.expectStep("projects", 3);

      await app.fakeHost.emit("integration-open-document", { document_id: document.id });
      await expect.poll(() => backend.answered("GET", `/api/documents/${document.id}`).length).toBe(1);
      // The tour goes on with its demo letter; the document waits.
      await app.tour.expectStep("projects", 3);
      await app.workspace.viewer.expectDocument(TOUR_WORLDS[language].filename);

      await app.tour.press("Escape");
      await app.tour.expectClosed();
      await expect(app.frame.tab("anonymize")).toHaveAttribute("aria-selected", "true");
      await expect(app.workspace.viewer.root).toContainText("Erika Musterfrau");
      // Only uploaded, so it is detected too, as outside the tour.
      await expect(app.workspace.viewer.button("detection.reDetect")).toBeVisible();
    });
  });
});
