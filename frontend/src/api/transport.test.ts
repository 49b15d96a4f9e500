// @vitest-environment node
import { fakeFetch, jsonResponse } from "../test/fakeFetch";
import { ApiError, isAbortError } from "./ApiError";
import { createBackendApi } from "./backendApi";
import { identityHeaders } from "./identity";
import { createTransport } from "./transport";

const IDENTITY = { "X-Tavrin-Token": "tok", "X-Tavrin-Launch-Id": "launch" };

function clientAnswering(respond: Parameters<typeof fakeFetch>[0], auth: () => Record<string, string> = () => IDENTITY) {
  const fake = fakeFetch(respond);
  const api = createBackendApi(createTransport({ fetch: fake.fetch, authHeaders: auth }));
  return { api, requests: fake.requests };
}

function file(name = "brief.pdf", type = "application/pdf") {
  return new File(["%PDF-1.7"], name, { type });
}

async function failure(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error("expected the call to fail");
}

describe("error model", () => {
  const bodies: Array<[label: string, status: number, body: string, detail: string | null, code: string | null]> = [
    ["detail and code", 409, '{"detail":"Rule exists","error_code":"RULE_CONFLICT"}', "Rule exists", "RULE_CONFLICT"],
    ["plain text", 500, "Internal Server Error", null, null],
    ["code only", 409, '{"error_code":"ANONYMIZATION_STALE"}', null, "ANONYMIZATION_STALE"],
    ["empty body", 502, "", null, null],
    ["null members", 400, '{"detail":null,"error_code":null}', null, null],
    ["a JSON list", 400, '["x"]', null, null],
    ["a JSON text", 400, '"x"', null, null],
    ["validation list", 422, '{"detail":[{"loc":["body","term"],"msg":"term too short"}]}', "term too short", null],
    ["list of texts", 422, '{"detail":["first","second"]}', "first", null],
    ["object with message", 400, '{"detail":{"message":"bad label"}}', "bad label", null],
    ["object without message", 400, '{"detail":{"reason":"x"}}', null, null],
    ["number", 400, '{"detail":42,"error_code":"X"}', null, "X"],
  ];

  // Each shape is checked on a JSON call and on the three other request shapes
  // with their own fallback texts.
  const calls: Array<[string, string, (api: ReturnType<typeof createBackendApi>) => Promise<unknown>]> = [
    ["json", "Unknown error", (api) => api.projects.list()],
    ["upload", "Upload failed", (api) => api.documents.upload(file())],
    ["blob", "Mapping export failed", (api) => api.projects.exportMapping("p1", "csv", "en")],
    ["export", "Export failed", (api) => api.anonymization.exportDocument("d1", "pdf", false)],
  ];

  for (const [callName, fallback, call] of calls) {
    it.each(bodies)(`${callName}: %s`, async (_label, status, body, detail, code) => {
      const { api } = clientAnswering(() => new Response(body, { status }));
      const error = await failure(call(api));
      expect(error).toBeInstanceOf(ApiError);
      const apiError = error as ApiError;
      expect(apiError).toBeInstanceOf(Error);
      expect(apiError.name).toBe("ApiError");
      expect(apiError.status).toBe(status);
      expect(apiError.detail).toBe(detail ?? fallback);
      expect(apiError.message).toBe(detail ?? fallback);
      expect(apiError.code).toBe(code);
      expect(apiError.message).not.toContain("[object");
    });
  }
});

describe("transport failures", () => {
  const refused = () => Promise.reject(new TypeError("Failed to fetch"));

  it.each([
    ["json", "/api/documents/paste", (api: ReturnType<typeof createBackendApi>) => api.documents.paste("x")],
    ["upload", "/api/documents/upload", (api: ReturnType<typeof createBackendApi>) => api.documents.upload(file())],
    [
      "deanonymize file",
      "/api/anonymization/deanonymize-file",
      (api: ReturnType<typeof createBackendApi>) => api.anonymization.deanonymizeFile("p", file(), false),
    ],
  ])("%s: wrapped with the relative URL", async (_label, url, call) => {
    const { api } = clientAnswering(refused);
    const error = (await failure(call(api))) as Error;
    expect(error).not.toBeInstanceOf(ApiError);
    expect(error.message).toBe(`[fetch ${url}] TypeError: Failed to fetch`);
  });

  it("wraps a thrown value that is no error by its text", async () => {
    const { api } = clientAnswering(() => Promise.reject("socket gone"));
    const error = (await failure(api.health.check())) as Error;
    expect(error.message).toBe("[fetch /api/health] socket gone");
  });

  it("keeps the relative URL when the client points at another origin", async () => {
    const fake = fakeFetch(refused);
    const api = createBackendApi(createTransport({ origin: "http://127.0.0.1:9", fetch: fake.fetch }));
    const error = (await failure(api.settings.get())) as Error;
    expect(fake.requests[0]?.url).toBe("http://127.0.0.1:9/api/settings");
    expect(error.message).toBe("[fetch /api/settings] TypeError: Failed to fetch");
  });

  it.each([
    ["blob download", (api: ReturnType<typeof createBackendApi>) => api.rules.exportCsv("de")],
    ["rules import", (api: ReturnType<typeof createBackendApi>) => api.rules.importCsv(file("r.csv", ""))],
    ["document export", (api: ReturnType<typeof createBackendApi>) => api.anonymization.exportDocument("d", "txt", true)],
  ])("%s: the platform error propagates unwrapped", async (_label, call) => {
    const platformError = new TypeError("Failed to fetch");
    const { api } = clientAnswering(() => Promise.reject(platformError));
    expect(await failure(call(api))).toBe(platformError);
  });

  it("a success body that is not JSON fails with the parse error", async () => {
    const { api } = clientAnswering(() => new Response("<html>", { status: 200 }));
    expect(await failure(api.health.check())).toBeInstanceOf(SyntaxError);
  });
});

describe("aborts", () => {
  it("an aborted JSON call fails with the abort error itself", async () => {
    const { api } = clientAnswering(() => jsonResponse({}));
    const controller = new AbortController();
    controller.abort();
    const error = await failure(api.documents.get("d1", controller.signal));
    expect(isAbortError(error)).toBe(true);
    expect((error as Error).message).not.toContain("[fetch");
  });

  it("an aborted upload fails with the abort error itself", async () => {
    const { api } = clientAnswering(() => jsonResponse({}));
    const controller = new AbortController();
    controller.abort();
    expect(isAbortError(await failure(api.documents.upload(file(), "p", controller.signal)))).toBe(true);
  });

  it.each([
    ["DOMException AbortError", new DOMException("aborted", "AbortError"), true],
    ["Error named AbortError", Object.assign(new Error("x"), { name: "AbortError" }), true],
    ["other DOMException", new DOMException("x", "NotFoundError"), false],
    ["plain error", new Error("AbortError"), false],
    ["plain object", { name: "AbortError" }, false],
    ["string", "AbortError", false],
    ["null", null, false],
  ])("isAbortError(%s) is %s", (_label, value, expected) => {
    expect(isAbortError(value)).toBe(expected);
  });
});

describe("headers", () => {
  it.each([
    ["both known", { token: "t", launchId: "l" }, { "X-Tavrin-Token": "t", "X-Tavrin-Launch-Id": "l" }],
    ["token only", { token: "t", launchId: null }, {}],
    ["launch id only", { token: null, launchId: "l" }, {}],
    ["empty token", { token: "", launchId: "l" }, {}],
    ["neither", { token: null, launchId: null }, {}],
  ])("identity headers: %s", (_label, identity, expected) => {
    expect(identityHeaders(identity)).toEqual(expected);
  });

  it("every request shape carries the identity; only JSON calls a content type", async () => {
    const { api, requests } = clientAnswering(() => jsonResponse({}));
    await api.projects.delete("p");
    await api.projects.exportMapping("p", "json", "de");
    await api.documents.upload(file());
    await api.anonymization.exportDocument("d", "txt", false);
    await api.detection.openStream("d", false);
    const [json, blob, upload, exported, stream] = requests;
    expect(json?.headers).toEqual({ "Content-Type": "application/json", ...IDENTITY });
    expect(json?.body).toBeUndefined();
    expect(blob?.headers).toEqual(IDENTITY);
    expect(upload?.headers).toEqual(IDENTITY);
    expect(exported?.headers).toEqual(IDENTITY);
    expect(stream?.headers).toEqual({ Accept: "text/event-stream", ...IDENTITY });
    expect(stream?.method).toBe("POST");
    expect(stream?.body).toBeUndefined();
  });

  it("sends no identity header without an identity", async () => {
    const { api, requests } = clientAnswering(
      () => jsonResponse({}),
      () => ({}),
    );
    await api.settings.get();
    expect(requests[0]?.headers).toEqual({ "Content-Type": "application/json" });
  });
});
