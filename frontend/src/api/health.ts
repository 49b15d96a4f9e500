import type { Transport } from "./transport";

export function createHealthApi(t: Transport) {
  return {
    async check() {
      return t.requestJson<unknown>("/health");
    },
  };
}
