import type { Transport } from "./transport";

export interface SecurityStatus {
  has_key: boolean;
  /** The stored data was encrypted with another key: the user must restore the backup. */
  key_recovery_needed: boolean;
  /** No key is held because the system credential store does not answer; the data waits unchanged. */
  credential_store_unavailable: boolean;
  /**
   * Present (true) only while the key in use could not yet be put in its place in the credential
   * store (the backend keeps trying): a key backup keeps it safe meanwhile.
   */
  key_backup_needed?: boolean;
}

export interface KeyBackup {
  key_base64: string;
}

export function createSecurityApi(t: Transport) {
  return {
    async status() {
      return t.requestJson<SecurityStatus>("/security/status");
    },

    async exportKey() {
      return t.requestJson<KeyBackup>("/security/key");
    },

    async importKey(keyBase64: string) {
      return t.requestJson<unknown>("/security/key", { method: "POST", json: { key_base64: keyBase64 } });
    },

    async deleteAllData() {
      return t.requestJson<unknown>("/security/delete-all-data", { method: "POST" });
    },
  };
}
