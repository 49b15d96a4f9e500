import { lazy, Suspense } from "react";
import { useTranslation } from "react-i18next";
import { CredentialStoreNotice } from "../safety/CredentialStoreNotice";
import { KeyRecoveryNotice } from "../safety/KeyRecoveryNotice";
import { useDocumentStore } from "../stores/documentStore";
import { useProjectStore } from "../stores/projectStore";
import { Spinner } from "../ui/Spinner";
import { StartView } from "./intake/StartView";
import { JourneyStrip } from "./JourneyStrip";

const DocumentViewer = lazy(() => import("./viewer/DocumentViewer"));

/** The main area: the open document, the loading view, the key-recovery or credential-store notice, or the start view. */
export function WorkspaceMain({ hasCopied }: { hasCopied: boolean }) {
  const { t } = useTranslation();
  const status = useDocumentStore((state) => state.status);
  const keyRecoveryNeeded = useProjectStore((state) => state.keyRecoveryNeeded);
  const listWaitsForCredentialStore = useProjectStore((state) => state.credentialStoreUnavailable);
  const openingWaitsForCredentialStore = useDocumentStore((state) => state.failedOnCredentialStore);
  const credentialStoreUnavailable = listWaitsForCredentialStore || openingWaitsForCredentialStore;

  if (status === "loaded") {
    return (
      <div className="tavrin-workspace__document">
        <JourneyStrip hasCopied={hasCopied} />
        <Suspense fallback={null}>
          <DocumentViewer />
        </Suspense>
      </div>
    );
  }
  if (status === "loading") {
    return (
      <div className="tavrin-workspace__centre" data-testid="document-loading">
        <Spinner size={36} />
        <p className="tavrin-workspace__loading-text">{t("upload.extracting")}</p>
        <p className="tavrin-workspace__loading-hint">{t("upload.scannedHint")}</p>
      </div>
    );
  }
  if (keyRecoveryNeeded || credentialStoreUnavailable) {
    return (
      <div className="tavrin-workspace__centre">
        <div className="tavrin-workspace__readable">
          {credentialStoreUnavailable ? <CredentialStoreNotice /> : <KeyRecoveryNotice />}
        </div>
      </div>
    );
  }
  return (
    <div className="tavrin-workspace__centre tavrin-workspace__centre--scroll">
      <div className="tavrin-workspace__readable" data-tour="paste-area">
        <StartView />
      </div>
    </div>
  );
}
