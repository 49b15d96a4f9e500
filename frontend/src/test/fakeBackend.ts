import { fakeFetch, jsonResponse, type SeenRequest } from "./fakeFetch";

export type RouteAnswer = (request: SeenRequest) => Response | Promise<Response>;

/**
 * The page's fetch answering by "METHOD /path" (the path under /api, query
 * included); a route not listed answers 404. Installed as the global fetch,
 * so `backendApi` reaches it.
 */
export function stubBackend(routes: Record<string, RouteAnswer>) {
  const fake = fakeFetch((request) => {
    const path = request.url.replace(/^.*?\/api/, "");
    const answer = routes[`${request.method} ${path}`];
    return answer ? answer(request) : jsonResponse({ detail: `no route ${request.method} ${path}` }, 404);
  });
  vi.stubGlobal("fetch", fake.fetch);
  return {
    requests: fake.requests,
    /** The recorded requests as "METHOD /path". */
    calls: () => fake.requests.map((r) => `${r.method} ${r.url.replace(/^.*?\/api/, "")}`),
  };
}
