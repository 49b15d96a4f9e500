/** The JSON body of a failing backend answer; either member may be absent. */
export interface ApiErrorBody {
  detail?: unknown;
  error_code?: unknown;
}

/**
 * An answered backend request whose status was not 2xx. Callers decide by
 * `code` first, then by `status`, and show `message` last.
 */
export class ApiError extends Error {
  readonly status: number;
  /** Readable text of the body's `detail`, or the caller's fallback. */
  readonly detail: string;
  readonly code: string | null;

  constructor(status: number, detail: string, code: string | null) {
    super(detail);
    this.name = "ApiError";
    this.status = status;
    this.detail = detail;
    this.code = code;
  }
}

/**
 * The text to show for a body's `detail`. A text is taken as it stands. Other
 * shapes (a list of validation errors, an object) give their first message, so
 * a user never sees "[object Object]"; anything without a message gives the
 * fallback.
 */
export function detailText(detail: unknown, fallback: string): string {
  if (detail === undefined || detail === null) return fallback;
  if (typeof detail === "string") return detail;
  const first = Array.isArray(detail) ? detail[0] : detail;
  if (typeof first === "string") return first;
  if (typeof first === "object" && first !== null) {
    for (const member of ["msg", "message", "detail"]) {
      const text = (first as Record<string, unknown>)[member];
      if (typeof text === "string" && text !== "") return text;
    }
  }
  return fallback;
}

/** Builds the `ApiError` for a failing answer from its body text. */
export function apiErrorFromBody(status: number, bodyText: string, fallback: string): ApiError {
  let body: ApiErrorBody = { detail: fallback };
  try {
    const parsed: unknown = JSON.parse(bodyText);
    if (typeof parsed === "object" && parsed !== null && !Array.isArray(parsed)) {
      body = parsed as ApiErrorBody;
    }
  } catch {
    // Not JSON: the fallback stands.
  }
  const code = typeof body.error_code === "string" ? body.error_code : null;
  return new ApiError(status, detailText(body.detail, fallback), code);
}

/** Reads a failing answer and raises its `ApiError`. */
export async function throwApiError(response: Response, fallback: string): Promise<never> {
  let bodyText = "";
  try {
    bodyText = await response.text();
  } catch {
    // An unreadable body is treated like a body that is not JSON.
  }
  throw apiErrorFromBody(response.status, bodyText, fallback);
}

/**
 * True for a request the backend refused because the system credential store,
 * which keeps the key to the stored data, did not answer: nothing that needs
 * the data works until the user unlocks or repairs the store.
 */
export function isCredentialStoreUnavailable(value: unknown): value is ApiError {
  return value instanceof ApiError && value.code === "CREDENTIAL_STORE_UNAVAILABLE";
}

/** An error object of either kind the platform raises: a standard error or a DOMException. */
export function isErrorObject(value: unknown): value is Error {
  return value instanceof Error || (typeof DOMException !== "undefined" && value instanceof DOMException);
}

/** True for the error an aborted request fails with; aborts are never reported. */
export function isAbortError(value: unknown): boolean {
  return isErrorObject(value) && value.name === "AbortError";
}
