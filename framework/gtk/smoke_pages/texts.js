// Text arguments of every size round-tripped through "echo": the long ones
// travel outside the JSON of the call; each must come back exactly.
const MiB = 1024 * 1024;

export const TEXT_CASES = {
  empty: "",
  oneChar: "x",
  multiByte: "h\u00e9llo \u20ac \u{1F600}",
  multiMiBAscii: "Q".repeat(3 * MiB + 1),
  multiMiBMultiByte: "\u00e9\u20ac\u{1F600}".repeat(MiB / 2),
  // Not well-formed: its JSON form fails on the host.
  loneSurrogate: "Q".repeat(MiB) + "\ud800",
};

// {ok, same} or {ok: false, error} for each case.
export async function textRoundTrips(ipc) {
  const results = {};
  for (const [name, text] of Object.entries(TEXT_CASES)) {
    try {
      results[name] = { ok: true, same: (await ipc.invoke("echo", { text })) === text };
    } catch (e) {
      results[name] = { ok: false, error: e instanceof Error ? e.message : String(e) };
    }
  }
  return results;
}
