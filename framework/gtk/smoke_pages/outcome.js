// Turns a call into what the page reports: its value (bytes as a number
// array) or its error text.
export async function outcome(promise) {
  try {
    const value = await promise;
    return { ok: true, value: value instanceof ArrayBuffer ? Array.from(new Uint8Array(value)) : value };
  } catch (e) {
    return { ok: false, error: e instanceof Error ? e.message : String(e) };
  }
}
