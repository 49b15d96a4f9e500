import { fakeFetch, jsonResponse, type SeenRequest } from "./fakeFetch";

export type RouteAnswer = (request: SeenRequest) => Response | Promise<Response>;

/** A request's path under /api, query included. */
export function apiPath(request: SeenRequest): string {
  return request.url.replace(/^.*?\/api/, "");
}

/** The recorded requests as "METHOD /path". */
export function apiCalls(requests: readonly SeenRequest[]): string[] {
  return requests.map((r) => `${r.method} ${apiPath(r)}`);
}

/**
 * The page's fetch answering by "METHOD /path" (the path under /api, query
 * included); a route not listed answers 404. Installed as the global fetch,
 * so `backendApi` reaches it.
 */
export function stubBackend(routes: Record<string, RouteAnswer>) {
  const fake = fakeFetch((request) => {
    const path = apiPath(request);
    const answer = routes[`${request.method} ${path}`];
    return answer ? answer(request) : jsonResponse({ detail: `no route ${request.method} ${path}` }, 404);
  });
  vi.stubGlobal("fetch", fake.fetch);
  return {
    requests: fake.requests,
    calls: () => apiCalls(fake.requests),
  };
}
