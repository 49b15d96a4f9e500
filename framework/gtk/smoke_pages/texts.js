// Text arguments of every size round-tripped through "echo": the long ones
// travel outside the JSON of the call; each must come back exactly.
const MiB = 1024 * 1024;

// Standard base64 of `size` bytes of every value.
function base64Of(size) {
  let binary = "";
  for (let i = 0; i < size; i += 1) binary += String.fromCharCode((i * 131 + 7) & 0xff);
  return btoa(binary);
}
const canonical = base64Of(2 * MiB + 2);

export const TEXT_CASES = {
  empty: "",
  oneChar: "x",
  multiByte: "h\u00e9llo \u20ac \u{1F600}",
  multiMiBAscii: "Q".repeat(3 * MiB + 1),
  multiMiBMultiByte: "\u00e9\u20ac\u{1F600}".repeat(MiB / 2),
  // Canonical base64 travels as the bytes it encodes; the others as text.
  canonicalBase64: canonical,
  base64WithLineBreak: canonical.slice(0, 76) + "\n" + canonical.slice(76),
  base64WithoutPadding: canonical.replace(/=+$/, ""),
  base64WithStrayBits: canonical.slice(0, -4) + "QR==",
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
