/** A request as the fake fetch saw it. */
export interface SeenRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: BodyInit | null | undefined;
  signal: AbortSignal | null | undefined;
}

export type Responder = (request: SeenRequest) => Response | Promise<Response>;

export function jsonResponse(body: unknown, status = 200, headers: Record<string, string> = {}): Response {
  return new Response(JSON.stringify(body), {
    status,
    headers: { "Content-Type": "application/json", ...headers },
  });
}

/**
 * A fetch that records every request and answers with `respond` (JSON {} by
 * default). An aborted signal rejects the way the platform does.
 */
export function fakeFetch(respond: Responder = () => jsonResponse({})) {
  const requests: SeenRequest[] = [];
  const fetch = async (input: RequestInfo | URL, init: RequestInit = {}): Promise<Response> => {
    const request: SeenRequest = {
      url: String(input),
      method: init.method ?? "GET",
      headers: { ...(init.headers as Record<string, string> | undefined) },
      body: init.body,
      signal: init.signal,
    };
    requests.push(request);
    if (init.signal?.aborted) throw new DOMException("This operation was aborted", "AbortError");
    return respond(request);
  };
  return { fetch: fetch as typeof globalThis.fetch, requests };
}

/** The JSON body of a recorded request. */
export function jsonBody(request: SeenRequest | undefined): unknown {
  if (typeof request?.body !== "string") throw new Error("request has no JSON body");
  return JSON.parse(request.body);
}
