import type { StandInBackend } from "../fixtures/backend";
import { expect, test } from "../fixtures/test";
import { DeanonymizeTab } from "../pages/DeanonymizeTab";

const LETTER = [
  "Dear Ms Anna Schmidt,",
  "thank you for your call. Please send the contract to anna.schmidt@example.com",
  "and the invoice to billing@example.org, or call +49 30 1234567.",
  "Kind regards, Paul Weber",
].join("\n");

interface Anonymized {
  anonymized_text: string;
  mapping: Array<{ placeholder: string; original_text: string }>;
}

/**
 * Pastes, detects and anonymizes a document through the backend, as the
 * anonymize tab's views do, and answers what the user would copy.
 */
async function anonymizeThroughBackend(backend: StandInBackend, text: string): Promise<Anonymized> {
  const document = await backend.api<{ id: string }>("POST", "/api/documents/paste", { text });
  const stream = await fetch(`${backend.origin}/api/documents/${document.id}/detect`, {
    method: "POST",
    headers: { Accept: "text/event-stream", ...backend.authHeaders() },
  });
  expect(await stream.text()).toContain("event: complete");
  return backend.api<Anonymized>("POST", `/api/documents/${document.id}/anonymize`, {});
}

test.describe("de-anonymization", () => {
  test("the main road: anonymize, copy, restore the model's answer with one unknown placeholder, save the text", async ({
    app,
    backend,
  }) => {
    // The anonymize tab's paste, review and copy views are not part of the
    // application yet; the document takes their road through the backend.
    const anonymized = await anonymizeThroughBackend(backend, LETTER);
    const email = anonymized.mapping.find((m) => m.original_text === "billing@example.org")!;
    expect(anonymized.anonymized_text).toContain(email.placeholder);
    const copied = anonymized.anonymized_text;

    await app.openReady();
    const tab = new DeanonymizeTab(app);
    await tab.open();
    await tab.expectActiveMapping(0);

    // The model answers with the text it was given, one placeholder altered.
    const answer = `Summary of the letter:\n${copied.replace(email.placeholder, "[EMAIL_99]")}`;
    await tab.restoreText(answer);

    const expected = `Summary of the letter:\n${LETTER.replace("billing@example.org", "[EMAIL_99]")}`;
    await expect(tab.restoredPane()).toHaveText(expected, { useInnerText: true });
    await expect(tab.inputPane()).toHaveText(answer, { useInnerText: true });
    await tab.expectRestoredCount(anonymized.mapping.length - 1);
    await tab.expectUnmatched(["[EMAIL_99]"]);
    const marks = tab.inputPane().locator("mark");
    await expect(marks).toHaveCount(anonymized.mapping.length);
    await expect(marks.filter({ hasText: "[EMAIL_99]" })).toHaveCount(1);
    await expect(tab.root.getByTestId("deanonymize-warnings")).toHaveCount(0);

    const saved = await tab.save(tab.textSaveButton());
    expect(saved).toEqual({ name: "restored_text.txt", text: expected });

    await tab.root.getByRole("button", { name: app.t("deanonymize.pasteAnother") }).click();
    await expect(tab.pasteField()).toHaveValue("");
  });

  test("restores a returned file and saves it in its own format, with the backend's notes", async ({ app, backend }) => {
    const anonymized = await anonymizeThroughBackend(backend, LETTER);
    await backend.setSwitches({
      restore_warnings: [
        "EMAIL_RESTORE_NO_MARKER",
        { code: "STAND_IN_NOTE", message: "A note only the backend knows." },
      ],
    });
    await app.openReady();
    const tab = new DeanonymizeTab(app);
    await tab.open();

    await tab.restoreFile("answer.txt", anonymized.anonymized_text);
    await expect(tab.restoredPane()).toHaveText(LETTER, { useInnerText: true });
    await tab.expectRestoredCount(anonymized.mapping.length);
    await expect(tab.root.getByText(app.t("deanonymize.exactRestore"))).toBeVisible();
    await expect(tab.warningLines()).toHaveText([
      app.t("deanonymize.emailAttachmentsNotRestored"),
      "A note only the backend knows.",
    ]);

    expect(await tab.save(tab.fileSaveButton("txt"))).toEqual({ name: "answer_restored.txt", text: LETTER });
    expect(await tab.save(tab.textSaveButton())).toEqual({ name: "restored_text.txt", text: LETTER });

    // Start over keeps the file mode.
    await tab.root.getByRole("button", { name: app.t("deanonymize.pasteAnother") }).click();
    await expect(tab.mode("file")).toHaveAttribute("aria-checked", "true");
  });

  test("offers nothing to restore before anything was anonymized", async ({ app }) => {
    await app.openReady();
    const tab = new DeanonymizeTab(app);
    await tab.open();
    await expect(tab.root.getByRole("heading", { name: app.t("deanonymize.noMapping") })).toBeVisible();
    await tab.root.getByRole("button", { name: app.t("deanonymize.goToAnonymize") }).click();
    await expect(app.frame.tab("anonymize")).toHaveAttribute("aria-selected", "true");
  });
});
