/**
 * The backend identity the host hands out at start-up: the API token and the
 * launch identity. Both are sent with every request, or neither: a backend
 * that gets only one of them could not tell a stale page from a foreign one.
 */
export interface BackendIdentity {
  token: string | null;
  launchId: string | null;
}

let current: BackendIdentity = { token: null, launchId: null };

/** Called once by start-up with what the host answered (null when it refused). */
export function setBackendIdentity(identity: BackendIdentity): void {
  current = { ...identity };
}

export function identityHeaders(identity: BackendIdentity): Record<string, string> {
  if (!identity.token || !identity.launchId) return {};
  return { "X-Tavrin-Token": identity.token, "X-Tavrin-Launch-Id": identity.launchId };
}

/** The two identity headers of this page, or no header at all. */
export function authHeaders(): Record<string, string> {
  return identityHeaders(current);
}
