// @vitest-environment node
//
// The typed client against the stand-in backend binary: every route the
// client has, with the records and error codes it relies on. Routes that no
// backend piece serves yet must answer 404 with the JSON error body.

import { ApiError } from "./ApiError";
import type { BackendApi } from "./backendApi";
import { readEventStream, standInBuilt, startStandInBackend, STAND_IN_BINARY, type StandInBackend } from "../test/standInBackend";

async function apiError(promise: Promise<unknown>): Promise<ApiError> {
  try {
    await promise;
  } catch (error) {
    if (error instanceof ApiError) return error;
    throw error;
  }
  throw new Error("the request succeeded");
}

function textFile(name: string, text: string, type = "text/plain"): File {
  return new File([text], name, { type });
}

describe.skipIf(!standInBuilt)(`backend client contract (${STAND_IN_BINARY})`, () => {
  let backend: StandInBackend;
  let api: BackendApi;

  beforeAll(async () => {
    backend = await startStandInBackend();
    api = backend.api;
  });
  afterAll(async () => {
    await backend?.stop();
  });

  it("answers health without identity and refuses the rest without it", async () => {
    await expect(backend.anonymousApi.health.check()).resolves.toEqual({ status: "ok" });
    const refused = await apiError(backend.anonymousApi.projects.list());
    expect(refused.status).toBe(401);
    expect(refused.code).toBe("UNAUTHORIZED");
  });

  it("creates, reads, purges and deletes documents", async () => {
    const pasted = await api.documents.paste("Paul Weber, anna@example.com");
    expect(pasted).toMatchObject({ filename: "pasted-text.txt", mime_type: "text/plain", status: "uploaded", char_count: 28 });
    const sample = await api.documents.sample("de");
    expect(sample.text).toContain("Sehr geehrte");
    const uploaded = await api.documents.upload(textFile("brief.txt", "Hallo Anna"), undefined);
    expect(uploaded).toMatchObject({ filename: "brief.txt", text: "Hallo Anna" });
    await expect(api.documents.get(pasted.id)).resolves.toMatchObject({ id: pasted.id, status: "uploaded" });

    const unsupported = await apiError(api.documents.upload(textFile("scan.pdf", "%PDF", "application/pdf")));
    // A code of the stand-in's own, so the user reads its message (which names
    // what it reads) rather than the catalogue's text for UNSUPPORTED_FILE_TYPE.
    expect(unsupported.code).toBe("STAND_IN_PLAIN_TEXT_ONLY");
    expect(unsupported.message).toContain("plain-text files only (.txt, .csv)");
    expect((await apiError(api.documents.paste("x", undefined, "no-such-project"))).code).toBe("PROJECT_NOT_FOUND");

    await api.documents.purge(sample.id);
    expect((await apiError(api.documents.get(sample.id))).code).toBe("DOCUMENT_NOT_FOUND");
    await api.documents.delete(uploaded.id);
    const listed = await api.projects.getDocuments("default");
    expect(listed.map((d) => d.id)).not.toContain(uploaded.id);
    expect(listed.find((d) => d.id === sample.id)?.status).toBe("purged");
  });

  it("streams a detection run and takes review edits", async () => {
    const doc = await api.documents.paste("ä😀\r\nPaul Weber, born 02.07.1981, anna@example.com");
    const response = await api.detection.openStream(doc.id, false);
    expect(response.status).toBe(200);
    const events = await readEventStream(response);
    expect(events.at(-1)?.event).toBe("complete");
    const sequences = events.map((e) => e.data.sequence as number);
    expect(sequences).toEqual(sequences.map((_, i) => i + 1));
    expect(new Set(events.map((e) => e.data.run_id)).size).toBe(1);
    expect(events.every((e) => e.data.document_id === doc.id)).toBe(true);

    const detections = await api.detection.getDetections(doc.id);
    expect(detections.map((d) => [d.pii_type, d.start, d.end])).toEqual([
      ["PERSON", 5, 15],
      ["DATE", 22, 32],
      ["EMAIL", 34, 50],
    ]);
    const record = await api.documents.get(doc.id);
    expect(record.status).toBe("detected");
    expect(record.detection_inputs).toEqual({ language: "both", depth: "thorough", ruleSig: "" });
    expect(record.quality).toEqual({ warnings: [], rule_budget_exhausted: false, unresolved_surfaces: [] });

    const person = detections[0]!;
    await expect(api.detection.update(doc.id, person.id, { status: "confirmed" })).resolves.toMatchObject({
      status: "confirmed",
    });
    const relabelled = await api.detection.update(doc.id, person.id, { pii_type: "OTHER", custom_label: "MANDANT" });
    expect(JSON.parse(relabelled.metadata_json ?? "{}")).toEqual({ custom_label: "MANDANT" });
    const manual = await api.detection.create(doc.id, { start: 17, end: 21, text: "born", pii_type: "LOCATION" });
    expect(manual).toMatchObject({ text: "born", source: "manual", status: "confirmed" });
    await expect(api.detection.getResidualRisk(doc.id)).resolves.toEqual({ flagged: true });
    await expect(api.detection.bulkUpdate(doc.id, { action: "confirm_all" })).resolves.toEqual({ updated_count: 2 });
    await expect(
      api.detection.bulkUpdate(doc.id, { action: "confirm_high_confidence", confidence_threshold: 0.7 }),
    ).resolves.toEqual({ updated_count: 0 });
    await expect(api.detection.bulkUpdate(doc.id, { action: "reset_all" })).resolves.toEqual({ updated_count: 4 });
  });

  it("answers a second run with 409 until it is forced", async () => {
    await backend.setSwitches({ conflict_once: true });
    const doc = await api.documents.paste("anna@example.com");
    const refused = await api.detection.openStream(doc.id, false);
    expect(refused.status).toBe(409);
    expect(await refused.json()).toMatchObject({ error_code: "DETECTION_IN_PROGRESS" });
    const forced = await api.detection.openStream(doc.id, true);
    expect((await readEventStream(forced)).at(-1)?.event).toBe("complete");
  });

  it("anonymizes, exports and restores", async () => {
    const project = await api.projects.create("Contract");
    const doc = await api.documents.paste("Paul Weber, anna@example.com. Gruß, Paul Weber", undefined, project.id);
    await readEventStream(await api.detection.openStream(doc.id, false));

    const result = await api.anonymization.anonymize(doc.id, ["PERSON", "EMAIL"], 0.5);
    expect(result.anonymized_text).toBe("[PERSON_1], [EMAIL_1]. Gruß, [PERSON_1]");
    expect(result.project_id).toBe(project.id);
    expect(result.stats).toEqual({ total_replacements: 3, unique_entities: 2, pii_types_found: ["PERSON", "EMAIL"] });
    expect(result.mapping[0]).toEqual({
      placeholder: "[PERSON_1]",
      original_text: "Paul Weber",
      pii_type: "PERSON",
      occurrences: 2,
      label: null,
      superseded_by: null,
    });
    await expect(api.anonymization.getAnonymized(doc.id)).resolves.toEqual(result);

    await expect(api.anonymization.exportQuality(doc.id, "txt")).resolves.toEqual({
      requires_confirmation: false,
      status: "verified",
      warning_codes: [],
      unresolved_surfaces: [],
    });
    const exported = await api.anonymization.exportDocument(doc.id, "txt", false);
    expect(await exported.blob.text()).toBe(result.anonymized_text);
    expect(exported).toMatchObject({
      layoutAdjusted: false,
      redactedScan: false,
      attachmentsReplaced: 0,
      qualityStatus: "verified",
      warningCodes: [],
    });
    expect(exported.interactiveRemoved.invalid).toBe(false);
    expect((await apiError(api.anonymization.exportQuality(doc.id, "docx"))).code).toBe("EXPORT_FORMAT_UNSUPPORTED");

    await backend.setSwitches({ unverified_surfaces: ["footer"] });
    await expect(api.anonymization.exportQuality(doc.id, "txt")).resolves.toMatchObject({
      requires_confirmation: true,
      unresolved_surfaces: ["footer"],
    });
    expect((await api.anonymization.exportDocument(doc.id, "txt", true)).qualityStatus).toBe("unverified");
    await backend.setSwitches({ unverified_surfaces: null });

    const exact = await api.anonymization.deanonymize(project.id, result.anonymized_text);
    expect(exact).toEqual({
      restored_text: "Paul Weber, anna@example.com. Gruß, Paul Weber",
      replacements_made: 3,
      unmatched_placeholders: [],
      exact_restore: true,
    });
    const reply = await api.anonymization.deanonymize(project.id, "Hi [PERSON_1], see [EMAIL_9]");
    expect(reply).toMatchObject({ restored_text: "Hi Paul Weber, see [EMAIL_9]", unmatched_placeholders: ["[EMAIL_9]"] });
    const file = await api.anonymization.deanonymizeFile(project.id, textFile("reply.txt", "To [EMAIL_1]"), false);
    expect(file).toMatchObject({ input_text: "To [EMAIL_1]", restored_text: "To anna@example.com", warnings: [] });
    expect(Buffer.from(file.download?.file_base64 ?? "", "base64").toString("utf8")).toBe("To anna@example.com");
    expect(file.download).toMatchObject({ filename: "reply_restored.txt", mime_type: "text/plain", format: "txt" });

    await expect(api.projects.getMapping(project.id)).resolves.toMatchObject({ entry_count: 2 });
    const mappingJson = JSON.parse(await (await api.projects.exportMapping(project.id, "json", "en")).text());
    expect(mappingJson.entries).toHaveLength(2);
    expect(await (await api.projects.exportMapping(project.id, "csv", "de")).text()).toContain("Platzhalter");
  });

  it("keeps entity labels per project", async () => {
    const project = await api.projects.create("Labels");
    const saved = await api.entityLabels.upsert(project.id, { pii_type: "PERSON", surface: "Paul Weber", label: "mandant" });
    expect(saved).toMatchObject({ pii_type: "PERSON", surface: "Paul Weber", label: "MANDANT" });
    await expect(api.entityLabels.list(project.id)).resolves.toEqual({ overrides: [saved], limit: 200 });
    const reserved = await apiError(api.entityLabels.upsert(project.id, { pii_type: "PERSON", surface: "x", label: "EMAIL" }));
    expect(reserved.code).toBe("ENTITY_LABEL_INVALID");
    expect(reserved.detail).toContain("label_reserved");
    await api.entityLabels.remove(project.id, saved.id);
    await expect(api.entityLabels.list(project.id)).resolves.toEqual({ overrides: [], limit: 200 });
  });

  it("manages projects", async () => {
    const created = await api.projects.create("Akte");
    expect(created).toMatchObject({ name: "Akte", has_mapping: false, document_count: 0, mapping_destroyed_at: null });
    await expect(api.projects.update(created.id, "Akte 2")).resolves.toMatchObject({ name: "Akte 2" });
    await expect(api.projects.get(created.id)).resolves.toMatchObject({ name: "Akte 2" });
    expect((await api.projects.list()).map((p) => p.id)).toContain(created.id);
    await api.projects.delete(created.id);
    expect((await apiError(api.projects.get(created.id))).code).toBe("PROJECT_NOT_FOUND");
  });

  it("runs batches", async () => {
    const batch = await api.batches.create({
      project_id: "default",
      items: [
        { filename: "a.txt", size_bytes: 3 },
        { filename: "b.txt", size_bytes: 3 },
      ],
    });
    expect(batch.items.map((i) => [i.position, i.status])).toEqual([
      [0, "queued"],
      [1, "queued"],
    ]);
    const doc = await api.documents.upload(textFile("a.txt", "abc"), "default", undefined, { batchItemId: batch.items[0]!.id });
    const read = await api.batches.get(batch.id);
    expect(read.items[0]).toMatchObject({ status: "uploaded", document_id: doc.id });
    const failed = await api.batches.updateItem(batch.id, batch.items[1]!.id, { status: "failed", error_code: "HTTP_500" });
    expect(failed.items[1]).toMatchObject({ status: "failed", error_code: "HTTP_500" });
    expect((await api.batches.list({ projectId: "default", status: "running" })).batches.map((b) => b.id)).toContain(batch.id);
    await api.batches.update(batch.id, "completed");
    expect((await api.batches.list({ projectId: "default", status: "running" })).batches).toEqual([]);
    await api.batches.remove(batch.id);
    const preflight = await apiError(
      api.batches.create({ project_id: "default", items: [{ filename: "huge.pdf", size_bytes: 60_000_000 }] }),
    );
    expect(preflight.code).toBe("BATCH_PREFLIGHT_FAILED");
  });

  it("manages rules and profiles", async () => {
    const rule = await api.rules.create({
      term: "Kanzlei Weber",
      kind: "never_flag",
      pii_type: null,
      case_sensitive: false,
      whole_word: true,
      rule_type: "term",
      label: null,
    });
    expect(rule).toMatchObject({ enabled: true, hit_count: 0, last_hit_at: null });
    const conflict = await apiError(api.rules.create({ ...rule, kind: "always_flag", pii_type: "ORGANIZATION" }));
    expect(conflict.code).toBe("RULE_CONFLICT");
    const invalid = await apiError(api.rules.create({ ...rule, term: "x" }));
    expect(invalid.status).toBe(422);
    await expect(api.rules.update(rule.id, { enabled: false })).resolves.toMatchObject({ enabled: false });

    const profile = await api.profiles.create({
      name: "Kanzlei",
      pii_types: ["PERSON", "EMAIL"],
      threshold: 0.65,
      detection_language: "de",
      detection_depth: "fast",
      rule_ids: [rule.id],
    });
    expect((await apiError(api.profiles.create({ ...profile, name: "Kanzlei" }))).status).toBe(409);
    await expect(api.profiles.apply(profile.id)).resolves.toEqual({ missing_rule_ids: [] });
    const settings = await api.settings.get();
    expect(settings).toMatchObject({ default_threshold: "0.65", default_pii_types: ["PERSON", "EMAIL"], detection_depth: "fast" });
    expect((await api.rules.list()).rules.find((r) => r.id === rule.id)?.enabled).toBe(true);
    await expect(
      api.profiles.applyPreset(["PERSON"], 0.5, "both", "thorough"),
    ).resolves.toEqual({ rules_disabled: 1 });
    await api.profiles.update(profile.id, { name: "Umbenannt" });
    expect((await api.profiles.list()).profiles[0]).toMatchObject({ name: "Umbenannt", threshold: 0.65 });
    await api.profiles.remove(profile.id);
    await api.rules.remove(rule.id);
    await expect(api.rules.list()).resolves.toEqual({ rules: [] });
  });

  it("exports the rules as CSV and imports them back unchanged, in both languages", async () => {
    const fields = { pii_type: null, case_sensitive: false, whole_word: true, rule_type: "term", label: null } as const;
    await api.rules.create({ ...fields, term: "=HYPERLINK(\"x\")", kind: "never_flag" });
    await api.rules.create({ ...fields, term: "Müller & Söhne", kind: "always_flag", pii_type: "ORGANIZATION", case_sensitive: true });
    await api.rules.create({ ...fields, term: "AZ-\\d{4}", kind: "always_flag", rule_type: "regex", label: "aktenzeichen" });
    const described = async () =>
      (await api.rules.list()).rules.map(({ id: _id, hit_count: _hits, last_hit_at: _last, ...rule }) => rule);
    const before = await described();
    expect(before.map((r) => r.label)).toEqual([null, null, "AKTENZEICHEN"]);

    for (const lang of ["en", "de"] as const) {
      const csv = await (await api.rules.exportCsv(lang)).text();
      expect(csv).toContain("'=HYPERLINK");
      for (const { id } of (await api.rules.list()).rules) await api.rules.remove(id);
      const result = await api.rules.importCsv(textFile("tavrin_rules.csv", csv, "text/csv"));
      expect([lang, result]).toEqual([lang, { imported: 3, skipped: 0, errors: [] }]);
      expect(await described()).toEqual(before);
    }
    await expect(api.rules.importCsv(textFile("again.csv", "term,kind,pii_type\nMüller & Söhne,always_flag,ORGANIZATION\nx\n", ""))).resolves.toEqual({
      imported: 0,
      skipped: 1,
      errors: [{ row: 3, reason_key: "term_too_short" }],
    });

    const oversize = await apiError(api.rules.importCsv(textFile("big.csv", `term\n${"a".repeat(1024 * 1024)}\n`, "text/csv")));
    expect([oversize.status, oversize.code]).toEqual([413, "RULE_IMPORT_TOO_LARGE"]);
    for (const { id } of (await api.rules.list()).rules) await api.rules.remove(id);
  });

  it("reads and writes settings one key at a time", async () => {
    const updated = await api.settings.update({ onboarding_tour_version: "2" });
    expect(updated.onboarding_tour_version).toBe("2");
    expect(typeof updated.system_ram_gb).toBe("number");
    expect(updated.crash_reporting_available).toBe(false);
    expect((await apiError(api.settings.update({ onboarding_completed: "yes" as "true" }))).status).toBe(422);
  });

  it("backs up and restores the database key", async () => {
    await expect(api.security.status()).resolves.toEqual({ has_key: true, key_recovery_needed: false, credential_store_unavailable: false });
    const doc = await api.documents.paste("Paul Weber, anna@example.com");
    const { key_base64 } = await api.security.exportKey();
    expect(key_base64).toMatch(/^[A-Za-z0-9+/]{48}$/);

    const cases: Array<[string, string, string]> = [
      ["a mistyped key", key_base64.replace(/^./, (c) => (c === "A" ? "B" : "A")), "INVALID_ENCRYPTION_KEY"],
      ["no key at all", "not a key", "INVALID_ENCRYPTION_KEY"],
    ];
    for (const [name, text, code] of cases) {
      expect([name, (await apiError(api.security.importKey(text))).code]).toEqual([name, code]);
    }
    await backend.setSwitches({ credential_store_unavailable: true });
    expect((await apiError(api.security.importKey(key_base64))).code).toBe("CREDENTIAL_STORE_UNAVAILABLE");
    await backend.setSwitches({ credential_store_unavailable: null });
    await api.security.importKey(key_base64);
    await expect(api.documents.get(doc.id)).resolves.toMatchObject({ text: "Paul Weber, anna@example.com" });
  });

  it("checks restorability, destroys a mapping and certifies it", async () => {
    const project = await api.projects.create("Akte Weber");
    const doc = await api.documents.paste("Paul Weber, anna@example.com", undefined, project.id);
    await readEventStream(await api.detection.openStream(doc.id, false));
    await api.anonymization.anonymize(doc.id, ["PERSON", "EMAIL"], 0.5);
    const before = await api.anonymization.restorabilityCheck();
    expect(before).toMatchObject({ findings: [], mapping_findings: [] });
    expect(before.ok).toBe(before.checked);

    await expect(api.projects.destroyMapping(project.id)).resolves.toMatchObject({
      placeholders_destroyed: 2,
      affected_documents: 1,
    });
    const destroyed = await api.projects.get(project.id);
    expect(destroyed.has_mapping).toBe(false);
    expect(destroyed.mapping_destroyed_at).toEqual(expect.any(String));
    expect((await apiError(api.projects.getMapping(project.id))).code).toBe("MAPPING_NOT_FOUND");
    expect((await apiError(api.projects.destroyMapping(project.id))).code).toBe("MAPPING_NOT_FOUND");
    const after = await api.anonymization.restorabilityCheck();
    expect(after.destroyed_projects).toContainEqual({
      project_id: project.id,
      project_name: "Akte Weber",
      destroyed_at: destroyed.mapping_destroyed_at,
    });
    expect(new Date(after.destroyed_projects[0]!.destroyed_at).getTime()).not.toBeNaN();

    const certificate = await api.projects.destructionCertificate(project.id, "de");
    expect(certificate.type).toBe("application/pdf");
    expect(new TextDecoder().decode((await certificate.arrayBuffer()).slice(0, 5))).toBe("%PDF-");
    const other = await api.projects.create("Nie vernichtet");
    expect((await apiError(api.projects.destructionCertificate(other.id, "en"))).code).toBe("DESTRUCTION_RECORD_NOT_FOUND");
  });

  it("pages, verifies and exports the processing log", async () => {
    const project = await api.projects.create("=Log");
    const page = await api.processingLog.list({ projectId: project.id, operation: "project_created" }, 50, 0);
    expect(page.total).toBe(1);
    expect(page.entries[0]).toMatchObject({ operation: "project_created", project_id: project.id, project_name: "=Log" });
    expect(page.entries[0]!.seq).toEqual(expect.any(Number));
    const today = new Date().toISOString().slice(0, 10);
    expect((await api.processingLog.list({ dateFrom: today, dateTo: today })).total).toBeGreaterThan(0);
    expect((await api.processingLog.list({ dateTo: "2000-01-01" })).total).toBe(0);
    await expect(api.processingLog.verify()).resolves.toEqual({ status: "ok" });

    const csv = await (await api.processingLog.export("csv", "en", { projectId: project.id })).text();
    expect(csv).toContain('"\'=Log"');
    const pdf = await api.processingLog.export("pdf", "de");
    expect(pdf.type).toBe("application/pdf");
    const exported = await api.processingLog.list({ operation: "log_exported" });
    expect(exported.entries.map((e) => e.details?.format)).toEqual(["pdf", "csv"]);
  });

  it("queues crash reports only while reporting is offered and on", async () => {
    await backend.setSwitches({ crash_reporting_available: true });
    expect((await api.settings.get()).crash_reporting_available).toBe(true);
    await api.settings.update({ crash_reporting_enabled: "true" });
    await api.crashReports.enqueue({ frames: [{ file: "/assets/index.js", line: 3, function: "render" }] });
    await expect(api.crashReports.status()).resolves.toEqual({ queued_count: 1 });
    await api.settings.update({ crash_reporting_enabled: "false" });
    await expect(api.crashReports.status()).resolves.toEqual({ queued_count: 0 });
    const { samples } = await api.crashReports.samples();
    expect(Object.keys(samples)).toEqual(["backend", "frontend", "host"]);
    expect(samples.host).toMatchObject({ schema: "tavrin-crash-report/2", source: "host" });
    await backend.setSwitches({ crash_reporting_available: null });
  });

  it("downloads missing models as an event stream", async () => {
    await backend.setSwitches({ models_missing: true });
    const before = await api.models.status();
    expect(Object.values(before.models).every((m) => !m.downloaded)).toBe(true);
    const events = await readEventStream(await api.models.openDownloadStream());
    expect(events[0]?.event).toBe("model_progress");
    expect(events.at(-1)).toEqual({ event: "complete", data: { failed: 0 } });
    const after = await api.models.status();
    expect(Object.values(after.models).every((m) => m.downloaded)).toBe(true);
    expect(after.total_download_mb).toBe(0);
  });

  it("locks the data while another key is held, until the key is restored", async () => {
    const doc = await api.documents.paste("Anna Schmidt");
    const { key_base64 } = await api.security.exportKey();
    // A key the backend held for a moment and keeps no longer, then another in its place.
    const other = await backend.replaceKey();
    await backend.replaceKey();
    await expect(api.security.status()).resolves.toEqual({ has_key: true, key_recovery_needed: true, credential_store_unavailable: false });
    const locked: Array<[string, () => Promise<unknown>]> = [
      ["projects.list", () => api.projects.list()],
      ["projects.getDocuments", () => api.projects.getDocuments("default")],
      ["documents.get", () => api.documents.get(doc.id)],
      ["anonymization.restorabilityCheck", () => api.anonymization.restorabilityCheck()],
      ["security.exportKey", () => api.security.exportKey()],
    ];
    for (const [name, request] of locked) {
      const error = await apiError(request());
      expect([name, error.status, error.code]).toEqual([name, 423, "KEY_RECOVERY_REQUIRED"]);
    }
    expect((await apiError(api.security.importKey(other!))).code).toBe("KEY_MISMATCH");
    await api.security.importKey(key_base64);
    await expect(api.security.status()).resolves.toEqual({ has_key: true, key_recovery_needed: false, credential_store_unavailable: false });
    await expect(api.documents.get(doc.id)).resolves.toMatchObject({ text: "Anna Schmidt" });
  });

  // Last: it removes what the other cases made.
  it("deletes all data and changes the key", async () => {
    await api.settings.update({ key_backup_done: "true" });
    const { key_base64 } = await api.security.exportKey();
    await api.security.deleteAllData();
    expect((await api.projects.list()).map((p) => p.id)).toEqual(["default"]);
    await expect(api.projects.getDocuments("default")).resolves.toEqual([]);
    const log = await api.processingLog.list();
    expect(log.entries.map((e) => e.operation)).toEqual(["delete_all_data"]);
    expect((await api.settings.get()).key_backup_done).toBe("false");
    expect((await api.security.exportKey()).key_base64).not.toBe(key_base64);
  });
});
