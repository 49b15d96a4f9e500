/**
 * Builds a route path whose interpolated values are path segments: each is
 * percent-encoded, so an id from outside (an assistant's document id, say)
 * cannot add segments, a query or a fragment and so reach another route.
 *
 *   route`/documents/${id}/detections`
 */
export function route(strings: TemplateStringsArray, ...segments: string[]): string {
  let path = strings[0] ?? "";
  segments.forEach((value, index) => {
    path += pathSegment(value) + (strings[index + 1] ?? "");
  });
  return path;
}

/**
 * Percent-encodes one path segment. "." and ".." (also once encoded) are dot
 * segments that URL resolution removes, and an empty one changes the route, so
 * such ids are refused before any request is made.
 */
export function pathSegment(value: string): string {
  if (value === "" || value === "." || value === "..") {
    throw new Error(`invalid id in request path: "${value}"`);
  }
  return encodeURIComponent(value);
}

/** Appends a query built with the standard encoder; no "?" when it is empty. */
export function withQuery(path: string, query: URLSearchParams): string {
  const text = query.toString();
  return text === "" ? path : `${path}?${text}`;
}
