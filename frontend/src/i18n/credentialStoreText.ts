import { isCredentialStoreUnavailable } from "../api/ApiError";
import { i18n } from "./i18n";

/**
 * The text for a failed request: the catalogue's text for a system credential
 * store that did not answer, else the text the caller gives for its failure.
 * Whatever the action, nothing that needs the stored data works until the
 * user unlocks or repairs the store; the action's own text would not say so,
 * and the backend's detail is English.
 */
export function credentialStoreTextOr(failure: unknown, otherwise: string): string {
  return isCredentialStoreUnavailable(failure) ? i18n.t("apiErrors.CREDENTIAL_STORE_UNAVAILABLE") : otherwise;
}
