// @vitest-environment node
import { fakeFetch, jsonBody, jsonResponse, type SeenRequest } from "../test/fakeFetch";
import { createBackendApi, type BackendApi } from "./backendApi";
import { createTransport } from "./transport";

function client(respond = () => jsonResponse({})) {
  const fake = fakeFetch(respond);
  const api = createBackendApi(createTransport({ fetch: fake.fetch, authHeaders: () => ({}) }));
  return { api, requests: fake.requests };
}

async function requestOf(call: (api: BackendApi) => Promise<unknown>): Promise<SeenRequest> {
  const { api, requests } = client();
  await call(api);
  expect(requests).toHaveLength(1);
  return requests[0]!;
}

function parts(request: SeenRequest): Array<[string, string]> {
  const form = request.body as FormData;
  return [...form.entries()].map(([name, value]) => [name, typeof value === "string" ? value : `file:${value.name}`]);
}

const NEVER_FLAG_ANY_TYPE = {
  term: "Muster",
  kind: "never_flag",
  pii_type: null,
  case_sensitive: false,
  whole_word: true,
  rule_type: "term",
  label: null,
} as const;

describe("routes: method, path and JSON body", () => {
  const table: Array<[string, (api: BackendApi) => Promise<unknown>, string, string, unknown]> = [
    ["paste without project", (a) => a.documents.paste("Hallo"), "POST", "/api/documents/paste", { text: "Hallo" }],
    [
      "paste into a project",
      (a) => a.documents.paste("Hallo", undefined, "p1"),
      "POST",
      "/api/documents/paste",
      { text: "Hallo", project_id: "p1" },
    ],
    ["sample", (a) => a.documents.sample("de"), "POST", "/api/documents/sample", { lang: "de" }],
    ["get document", (a) => a.documents.get("d1"), "GET", "/api/documents/d1", undefined],
    ["delete document", (a) => a.documents.delete("d1"), "DELETE", "/api/documents/d1", undefined],
    ["purge", (a) => a.documents.purge("d1"), "POST", "/api/documents/d1/purge", { purge_mapping: false }],
    ["detections", (a) => a.detection.getDetections("d1"), "GET", "/api/documents/d1/detections", undefined],
    [
      "confirm",
      (a) => a.detection.update("d1", "x1", { status: "confirmed" }),
      "PATCH",
      "/api/documents/d1/detections/x1",
      { status: "confirmed" },
    ],
    [
      "reclassify without custom label",
      (a) => a.detection.update("d1", "x1", { pii_type: "EMAIL" }),
      "PATCH",
      "/api/documents/d1/detections/x1",
      { pii_type: "EMAIL" },
    ],
    [
      "manual mark with custom label",
      (a) => a.detection.create("d1", { start: 1, end: 4, text: "Max", pii_type: "OTHER", custom_label: "MANDANT" }),
      "POST",
      "/api/documents/d1/detections",
      { start: 1, end: 4, text: "Max", pii_type: "OTHER", custom_label: "MANDANT" },
    ],
    [
      "confirm above threshold",
      (a) => a.detection.bulkUpdate("d1", { action: "confirm_high_confidence", confidence_threshold: 0.7 }),
      "POST",
      "/api/documents/d1/detections/bulk-update",
      { action: "confirm_high_confidence", confidence_threshold: 0.7 },
    ],
    [
      "reset all",
      (a) => a.detection.bulkUpdate("d1", { action: "reset_all" }),
      "POST",
      "/api/documents/d1/detections/bulk-update",
      { action: "reset_all" },
    ],
    ["residual risk", (a) => a.detection.getResidualRisk("d1"), "GET", "/api/documents/d1/residual-risk", undefined],
    [
      "anonymize with empty lists",
      (a) => a.anonymization.anonymize("d1", [], 0.5, []),
      "POST",
      "/api/documents/d1/anonymize",
      { enabled_types: [], confidence_threshold: 0.5 },
    ],
    [
      "anonymize with disabled labels, no types",
      (a) => a.anonymization.anonymize("d1", undefined, undefined, ["MANDANT"]),
      "POST",
      "/api/documents/d1/anonymize",
      { disabled_labels: ["MANDANT"] },
    ],
    ["anonymized", (a) => a.anonymization.getAnonymized("d1"), "GET", "/api/documents/d1/anonymized", undefined],
    [
      "export quality",
      (a) => a.anonymization.exportQuality("d1", "docx"),
      "GET",
      "/api/documents/d1/export-quality?format=docx",
      undefined,
    ],
    [
      "deanonymize keeps the text as pasted",
      (a) => a.anonymization.deanonymize("default", "  [PERSON_1]\n"),
      "POST",
      "/api/anonymization/deanonymize",
      { project_id: "default", text: "  [PERSON_1]\n" },
    ],
    [
      "restorability",
      (a) => a.anonymization.restorabilityCheck(),
      "GET",
      "/api/anonymization/restorability-check",
      undefined,
    ],
    ["projects", (a) => a.projects.list(), "GET", "/api/projects", undefined],
    ["create project", (a) => a.projects.create("Neu"), "POST", "/api/projects", { name: "Neu" }],
    ["rename project", (a) => a.projects.update("p1", "Akte"), "PATCH", "/api/projects/p1", { name: "Akte" }],
    ["project documents", (a) => a.projects.getDocuments("p1"), "GET", "/api/projects/p1/documents", undefined],
    ["mapping info", (a) => a.projects.getMapping("p1"), "GET", "/api/projects/p1/mapping", undefined],
    ["destroy mapping", (a) => a.projects.destroyMapping("p1"), "POST", "/api/projects/p1/mapping/destroy", undefined],
    [
      "create batch",
      (a) =>
        a.batches.create({
          project_id: "p1",
          items: [{ filename: "a.pdf", size_bytes: 10, extra: true } as { filename: string; size_bytes: number }],
        }),
      "POST",
      "/api/batches",
      { project_id: "p1", items: [{ filename: "a.pdf", size_bytes: 10 }] },
    ],
    ["end batch", (a) => a.batches.update("b1", "completed"), "PATCH", "/api/batches/b1", { status: "completed" }],
    [
      "item detecting",
      (a) => a.batches.updateItem("b1", "i1", { status: "detecting" }),
      "PATCH",
      "/api/batches/b1/items/i1",
      { status: "detecting" },
    ],
    [
      "item failed",
      (a) => a.batches.updateItem("b1", "i1", { status: "failed", error_code: "DETECTION_FAILED" }),
      "PATCH",
      "/api/batches/b1/items/i1",
      { status: "failed", error_code: "DETECTION_FAILED" },
    ],
    ["dismiss batch", (a) => a.batches.remove("b1"), "DELETE", "/api/batches/b1", undefined],
    [
      "upsert label",
      (a) => a.entityLabels.upsert("p1", { pii_type: "PERSON", surface: "Max Muster", label: "MANDANT" }),
      "PUT",
      "/api/projects/p1/entity-labels",
      { pii_type: "PERSON", surface: "Max Muster", label: "MANDANT" },
    ],
    [
      "remove label",
      (a) => a.entityLabels.remove("p1", "o1"),
      "DELETE",
      "/api/projects/p1/entity-labels/o1",
      undefined,
    ],
    [
      "never-flag rule for any type: nulls are sent",
      (a) => a.rules.create(NEVER_FLAG_ANY_TYPE),
      "POST",
      "/api/rules",
      NEVER_FLAG_ANY_TYPE,
    ],
    ["switch rule", (a) => a.rules.update("r1", { enabled: false }), "PATCH", "/api/rules/r1", { enabled: false }],
    ["rules export", (a) => a.rules.exportCsv("de"), "GET", "/api/rules/export?lang=de", undefined],
    ["rename profile", (a) => a.profiles.update("f1", { name: "Kanzlei" }), "PATCH", "/api/profiles/f1", { name: "Kanzlei" }],
    ["apply profile", (a) => a.profiles.apply("f1"), "POST", "/api/profiles/f1/apply", undefined],
    [
      "apply preset",
      (a) => a.profiles.applyPreset(["PERSON", "IBAN"], 0.5, "both", "thorough"),
      "POST",
      "/api/profiles/apply-preset",
      { pii_types: ["PERSON", "IBAN"], threshold: 0.5, detection_language: "both", detection_depth: "thorough" },
    ],
    ["settings", (a) => a.settings.get(), "GET", "/api/settings", undefined],
    [
      "one setting",
      (a) => a.settings.update({ default_pii_types: [] }),
      "PUT",
      "/api/settings",
      { default_pii_types: [] },
    ],
    ["security status", (a) => a.security.status(), "GET", "/api/security/status", undefined],
    ["key export", (a) => a.security.exportKey(), "GET", "/api/security/key", undefined],
    ["key restore", (a) => a.security.importKey("a2V5"), "POST", "/api/security/key", { key_base64: "a2V5" }],
    ["delete all", (a) => a.security.deleteAllData(), "POST", "/api/security/delete-all-data", undefined],
    ["log verify", (a) => a.processingLog.verify(), "GET", "/api/processing-log/verify", undefined],
    ["crash status", (a) => a.crashReports.status(), "GET", "/api/crash-reports/status", undefined],
    ["crash samples", (a) => a.crashReports.samples(), "GET", "/api/crash-reports/sample", undefined],
    [
      "crash report",
      (a) => a.crashReports.enqueue({ frames: [{ file: "assets/index.js", line: 3, function: "render" }] }),
      "POST",
      "/api/crash-reports",
      { frames: [{ file: "assets/index.js", line: 3, function: "render" }] },
    ],
    ["models", (a) => a.models.status(), "GET", "/api/models/status", undefined],
    ["health", (a) => a.health.check(), "GET", "/api/health", undefined],
  ];

  it.each(table)("%s", async (_label, call, method, url, body) => {
    const request = await requestOf(call);
    expect(request.method).toBe(method);
    expect(request.url).toBe(url);
    if (body === undefined) expect(request.body).toBeUndefined();
    else expect(jsonBody(request)).toEqual(body);
  });

  it("stores a profile's setup under its own name with exactly the six members", async () => {
    const fields = {
      name: "Kanzlei",
      pii_types: ["PERSON" as const],
      threshold: 0.6,
      detection_language: "de" as const,
      detection_depth: "fast" as const,
      rule_ids: ["r1"],
    };
    const profile = { id: "f1", ...fields };
    const created = await requestOf((a) => a.profiles.create(profile));
    const updated = await requestOf((a) => a.profiles.update("f1", profile));
    expect(jsonBody(created)).toEqual(fields);
    expect(jsonBody(updated)).toEqual(fields);
  });
});

describe("routes: multipart uploads", () => {
  it("upload outside a batch: file, then project_id, defaulting to the default project", async () => {
    const request = await requestOf((a) => a.documents.upload(new File(["x"], "a.txt", { type: "" })));
    expect(request.url).toBe("/api/documents/upload");
    expect(parts(request)).toEqual([
      ["file", "file:a.txt"],
      ["project_id", "default"],
    ]);
    const blob = (request.body as FormData).get("file") as File;
    expect(blob.type).toBe("application/octet-stream");
  });

  it("upload in a batch adds the item id", async () => {
    const request = await requestOf((a) =>
      a.documents.upload(new File(["x"], "a.pdf", { type: "application/pdf" }), "p1", undefined, { batchItemId: "i7" }),
    );
    expect(parts(request)).toEqual([
      ["file", "file:a.pdf"],
      ["project_id", "p1"],
      ["batch_item_id", "i7"],
    ]);
    expect(((request.body as FormData).get("file") as File).type).toBe("application/pdf");
  });

  it("restoring a file sends its project and the bracketless flag as text", async () => {
    const request = await requestOf((a) => a.anonymization.deanonymizeFile("p1", new File(["x"], "r.docx"), false));
    expect(request.url).toBe("/api/anonymization/deanonymize-file");
    expect(parts(request)).toEqual([
      ["file", "file:r.docx"],
      ["project_id", "p1"],
      ["allow_bracketless", "false"],
    ]);
  });

  it("the rules import sends only the file, typed as CSV when it has no type", async () => {
    const request = await requestOf((a) => a.rules.importCsv(new File(["term\nMuster"], "rules.csv")));
    expect(parts(request)).toEqual([["file", "file:rules.csv"]]);
    expect(((request.body as FormData).get("file") as File).type).toBe("text/csv");
  });
});

describe("routes: queries", () => {
  it.each([
    ["no filter", () => [undefined], "/api/processing-log?limit=50&offset=0"],
    [
      "every filter, in order, the last day included whole",
      () => [{ dateTo: "2024-12-31", dateFrom: "2024-12-01", operation: "document_exported", projectId: "p 1" }, 20, 40],
      "/api/processing-log?project_id=p+1&operation=document_exported&date_from=2024-12-01T00%3A00%3A00" +
        "&date_to=2025-01-01T00%3A00%3A00&limit=20&offset=40",
    ],
    ["leap day", () => [{ dateTo: "2024-02-28" }], "/api/processing-log?date_to=2024-02-29T00%3A00%3A00&limit=50&offset=0"],
    ["empty filters count as unset", () => [{ projectId: "", operation: "" }], "/api/processing-log?limit=50&offset=0"],
  ] as const)("processing log list: %s", async (_label, args, url) => {
    const request = await requestOf((a) => a.processingLog.list(...(args() as Parameters<BackendApi["processingLog"]["list"]>)));
    expect(request.url).toBe(url);
  });

  it("processing log export: the filters, then format and language, no paging", async () => {
    const request = await requestOf((a) => a.processingLog.export("pdf", "de", { operation: "log_exported", dateTo: "2025-03-31" }));
    expect(request.url).toBe(
      "/api/processing-log/export?operation=log_exported&date_to=2025-04-01T00%3A00%3A00&format=pdf&lang=de",
    );
  });

  it("refuses a day that is not a day", async () => {
    const { api, requests } = client();
    await expect(api.processingLog.list({ dateTo: "31.12.2024" })).rejects.toThrow(RangeError);
    expect(requests).toHaveLength(0);
  });

  it.each([
    ["neither", undefined, "/api/batches"],
    ["both: project first", { status: "running", projectId: "p1" }, "/api/batches?project_id=p1&status=running"],
    ["status only", { status: "running" }, "/api/batches?status=running"],
    ["project only", { projectId: "a&b" }, "/api/batches?project_id=a%26b"],
  ] as const)("batch list: %s", async (_label, filter, url) => {
    expect((await requestOf((a) => a.batches.list(filter))).url).toBe(url);
  });

  it.each([
    ["mapping export", (a: BackendApi) => a.projects.exportMapping("p1", "json", "de"), "/api/projects/p1/mapping/export?format=json&lang=de"],
    [
      "certificate",
      (a: BackendApi) => a.projects.destructionCertificate("p1", "en"),
      "/api/projects/p1/mapping/destruction-certificate?lang=en",
    ],
    [
      "document export",
      (a: BackendApi) => a.anonymization.exportDocument("d1", "pdf", true),
      "/api/documents/d1/export?format=pdf&confirm_unverified=true",
    ],
    ["detection run", (a: BackendApi) => a.detection.openStream("d1", false), "/api/documents/d1/detect"],
    ["forced detection run", (a: BackendApi) => a.detection.openStream("d1", true), "/api/documents/d1/detect?force=true"],
    ["model download", (a: BackendApi) => a.models.openDownloadStream(), "/api/models/download"],
  ])("%s", async (_label, call, url) => {
    expect((await requestOf(call)).url).toBe(url);
  });
});

describe("routes: ids are path segments", () => {
  const hostile = ["../settings", "a?b", "a#b", "a/b", "%2e%2e", "..%2F..", "x y", "ü"];

  it.each(hostile)("the id %j stays one segment of its route", async (id) => {
    const request = await requestOf((a) => a.documents.get(id));
    const url = new URL(request.url, "http://127.0.0.1:1");
    expect(url.search).toBe("");
    expect(url.hash).toBe("");
    const segments = url.pathname.split("/");
    expect(segments.slice(0, 3)).toEqual(["", "api", "documents"]);
    expect(segments).toHaveLength(4);
    expect(decodeURIComponent(segments[3]!)).toBe(id);
  });

  it("encodes every id of a nested route", async () => {
    const request = await requestOf((a) => a.detection.update("../d", "x?1", { status: "rejected" }));
    expect(request.url).toBe("/api/documents/..%2Fd/detections/x%3F1");
  });

  it.each(["", ".", ".."])("refuses the id %j without sending anything", async (id) => {
    const { api, requests } = client();
    await expect(api.documents.get(id)).rejects.toThrow("invalid id in request path");
    expect(requests).toHaveLength(0);
  });
});
