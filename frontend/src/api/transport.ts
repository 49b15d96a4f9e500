import { isAbortError, isErrorObject, throwApiError } from "./ApiError";
import { authHeaders as pageAuthHeaders } from "./identity";

/** Requests go to the page's own origin: the backend serves the page and its API. */
export function backendOrigin(): string {
  return "";
}

const API_PATH = "/api";

export function apiBase(): string {
  return `${backendOrigin()}${API_PATH}`;
}

export interface TransportOptions {
  /** Where the API lives; the page's own origin unless a test points elsewhere. */
  origin?: string;
  fetch?: typeof fetch;
  /** The identity headers to send; the page's own identity by default. */
  authHeaders?: () => Record<string, string>;
}

export interface JsonRequestOptions {
  method?: "GET" | "POST" | "PUT" | "PATCH" | "DELETE";
  /** Sent as JSON text: undefined members are left out, null members sent as null. */
  json?: unknown;
  signal?: AbortSignal;
}

export interface MultipartRequest {
  file: File;
  /** Content type of the file part when the file has none. */
  defaultType: string;
  /** Text parts after the file, in order; undefined values are left out. */
  fields?: ReadonlyArray<readonly [name: string, value: string | undefined]>;
  fallback: string;
  signal?: AbortSignal;
  /** Whether a missing answer becomes the wrapped "[fetch …]" error. */
  wrapNetworkErrors: boolean;
}

export interface Transport {
  requestJson<T>(path: string, options?: JsonRequestOptions): Promise<T>;
  /** GET of a file; transport failures propagate unwrapped. */
  requestBlob(path: string, fallback: string): Promise<Blob>;
  postMultipart<T>(path: string, request: MultipartRequest): Promise<T>;
  /** GET whose answer headers matter too (the document export); unwrapped failures. */
  requestDownload(path: string, fallback: string): Promise<Response>;
  /** POST of an event-stream route; status and body are the caller's to read. */
  openEventStream(path: string, signal?: AbortSignal): Promise<Response>;
}

/**
 * The message of a request that got no answer, in the form views show:
 * "[fetch /api/documents/paste] TypeError: Failed to fetch".
 */
function networkFailure(relativeUrl: string, cause: unknown): Error {
  const what = isErrorObject(cause) ? `${cause.name}: ${cause.message}` : String(cause);
  return new Error(`[fetch ${relativeUrl}] ${what}`, { cause });
}

export function createTransport(options: TransportOptions = {}): Transport {
  const origin = options.origin ?? backendOrigin();
  const doFetch: typeof fetch = options.fetch ?? ((input, init) => globalThis.fetch(input, init));
  const identity = options.authHeaders ?? pageAuthHeaders;
  const relative = (path: string) => `${API_PATH}${path}`;
  const absolute = (path: string) => `${origin}${relative(path)}`;

  async function fetchWrapped(path: string, init: RequestInit): Promise<Response> {
    try {
      return await doFetch(absolute(path), init);
    } catch (error) {
      if (isAbortError(error)) throw error;
      throw networkFailure(relative(path), error);
    }
  }

  return {
    async requestJson<T>(path: string, request: JsonRequestOptions = {}): Promise<T> {
      const response = await fetchWrapped(path, {
        method: request.method ?? "GET",
        headers: { "Content-Type": "application/json", ...identity() },
        body: request.json === undefined ? undefined : JSON.stringify(request.json),
        signal: request.signal,
      });
      if (!response.ok) await throwApiError(response, "Unknown error");
      return (await response.json()) as T;
    },

    async requestBlob(path: string, fallback: string): Promise<Blob> {
      const response = await doFetch(absolute(path), { headers: identity() });
      if (!response.ok) await throwApiError(response, fallback);
      return response.blob();
    },

    async postMultipart<T>(path: string, request: MultipartRequest): Promise<T> {
      const { file } = request;
      const contents = new Blob([await file.arrayBuffer()], { type: file.type || request.defaultType });
      const form = new FormData();
      form.append("file", contents, file.name);
      for (const [name, value] of request.fields ?? []) {
        if (value !== undefined) form.append(name, value);
      }
      const init: RequestInit = { method: "POST", headers: identity(), body: form, signal: request.signal };
      const response = request.wrapNetworkErrors
        ? await fetchWrapped(path, init)
        : await doFetch(absolute(path), init);
      if (!response.ok) await throwApiError(response, request.fallback);
      return (await response.json()) as T;
    },

    async requestDownload(path: string, fallback: string): Promise<Response> {
      const response = await doFetch(absolute(path), { headers: identity() });
      if (!response.ok) await throwApiError(response, fallback);
      return response;
    },

    openEventStream(path: string, signal?: AbortSignal): Promise<Response> {
      return doFetch(absolute(path), {
        method: "POST",
        headers: { Accept: "text/event-stream", ...identity() },
        signal,
      });
    },
  };
}
