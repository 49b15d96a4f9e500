import { lazy, Suspense, useEffect, useRef, useState } from "react";
import { backendApi } from "../api/backendApi";
import { isDesktopHost } from "../bridge/hostBridge";
import { allModelsDownloaded } from "../models/modelDownload";
import { takeRedownloadRequest } from "../models/redownloadRequest";
import { useDocumentStore } from "../stores/documentStore";
import { useProjectStore } from "../stores/projectStore";
import { useSettingsStore } from "../stores/settingsStore";
import { useTourStore } from "../tour/tourStore";
import { needsTour, TOUR_VERSION_STORAGE_KEY } from "../tour/tourVersion";
import { AppLayout } from "./AppLayout";
import { AppProviders } from "./AppProviders";
import { AppTabs } from "./AppTabs";
import { showStartupNudges } from "./nudges";
import { StartupScreen, type BackendState } from "./StartupScreen";
import { runUpdateCheck, showUpdateToast, type UpdateOffer } from "./updateNotices";
import { useIntegrationIntent } from "./useIntegrationIntent";
import "./shell.css";

const ModelDownloadProgress = lazy(() => import("../models/ModelDownloadProgress"));
const TourOverlay = lazy(() => import("../tour/TourOverlay"));

/** How long the window stays blank for the models' status before the download screen waits for it visibly. */
export const MODEL_STATUS_WAIT_MS = 3000;

function storedTourVersion(): string | null {
  if (isDesktopHost()) return useSettingsStore.getState().onboardingTourVersion;
  try {
    return window.localStorage.getItem(TOUR_VERSION_STORAGE_KEY);
  } catch {
    return null;
  }
}

function BlankScreen() {
  return <div className="tavrin-blank" data-testid="blank-screen" />;
}

/**
 * The root view. Shows the start-up screen until the backend is ready, a
 * blank window until the settings and the models' status are known, the model
 * download screen until every model is on the machine, then the application
 * frame; and runs
 * the once-per-page-life work of a start (first loads, update check, tour,
 * reminders).
 */
export function App({ backendState }: { backendState?: BackendState }) {
  const isReady = backendState === undefined || backendState === "ready";
  const settingsLoaded = useSettingsStore((state) => state.isLoaded);
  const onboardingCompleted = useSettingsStore((state) => state.onboardingCompleted);
  const tourRunning = useTourStore((state) => state.running);
  const projectsLoadedOnce = useProjectStore((state) => state.initialLoadComplete);
  const keyRecoveryNeeded = useProjectStore((state) => state.keyRecoveryNeeded);
  const credentialStoreUnavailable = useProjectStore((state) => state.credentialStoreUnavailable);
  const documentStatus = useDocumentStore((state) => state.status);

  const [modelCheckDone, setModelCheckDone] = useState(false);
  // The gate's own status request has answered (or failed): until then the
  // window stays blank rather than flash the download screen for models
  // that are all present.
  const [modelStatusKnown, setModelStatusKnown] = useState(false);
  const [updateOffer, setUpdateOffer] = useState<UpdateOffer | null>(null);
  const [updateCheckDone, setUpdateCheckDone] = useState(false);
  // Each piece of start-up work happens at most once per page life.
  const once = useRef({ firstLoads: false, modelGate: false, updateCheck: false, updateToast: false, tour: false, nudges: false });

  useIntegrationIntent(isReady);

  useEffect(() => {
    if (!isReady || once.current.firstLoads) return;
    once.current.firstLoads = true;
    void useSettingsStore.getState().loadSettings();
    void useProjectStore.getState().loadProjects();
  }, [isReady]);

  useEffect(() => {
    if (!isReady || !settingsLoaded || once.current.updateCheck) return;
    once.current.updateCheck = true;
    void runUpdateCheck(useSettingsStore.getState().uiLanguage).then((offer) => {
      if (offer) setUpdateOffer(offer);
      setUpdateCheckDone(true);
    });
  }, [isReady, settingsLoaded]);

  useEffect(() => {
    if (!updateOffer || once.current.updateToast) return;
    if (tourRunning || !isReady || !modelCheckDone || !settingsLoaded) return;
    once.current.updateToast = true;
    showUpdateToast(updateOffer);
  }, [updateOffer, tourRunning, isReady, modelCheckDone, settingsLoaded]);

  useEffect(() => {
    if (!isReady || once.current.modelGate) return;
    once.current.modelGate = true;
    const redownloadRequested = takeRedownloadRequest();
    // A status that does not answer in time leaves the blank window for the
    // download screen, which waits for its own answer visibly; this answer
    // still opens the gate when it comes.
    const waiting = setTimeout(() => setModelStatusKnown(true), MODEL_STATUS_WAIT_MS);
    backendApi.models.status().then(
      (status) => {
        clearTimeout(waiting);
        const allPresent = allModelsDownloaded(status);
        // An answer that cannot be read opens the gate like a failed request.
        if (allPresent === null || (allPresent && !redownloadRequested)) setModelCheckDone(true);
        setModelStatusKnown(true);
      },
      () => {
        clearTimeout(waiting);
        setModelCheckDone(true);
        setModelStatusKnown(true);
      },
    );
  }, [isReady]);

  useEffect(() => {
    if (once.current.tour || !isReady || !settingsLoaded || !modelCheckDone) return;
    // The tour starts from the start view, which a notice about the key replaces.
    if (!projectsLoadedOnce || keyRecoveryNeeded || credentialStoreUnavailable || documentStatus !== "empty") return;
    if (!needsTour(storedTourVersion())) return;
    once.current.tour = true;
    useTourStore.getState().start();
  }, [isReady, settingsLoaded, modelCheckDone, projectsLoadedOnce, keyRecoveryNeeded, credentialStoreUnavailable, documentStatus]);

  useEffect(() => {
    if (once.current.nudges || !isReady || !modelCheckDone || !settingsLoaded) return;
    if (!onboardingCompleted || !updateCheckDone || tourRunning) return;
    once.current.nudges = true;
    // A page life that offers an update reminds of nothing else.
    if (updateOffer) return;
    void showStartupNudges();
  }, [isReady, modelCheckDone, settingsLoaded, onboardingCompleted, updateCheckDone, tourRunning, updateOffer]);

  if (backendState !== undefined && backendState !== "ready") return <StartupScreen state={backendState} />;
  if (!settingsLoaded || !modelStatusKnown) return <BlankScreen />;
  return (
    <AppProviders>
      {modelCheckDone ? (
        <>
          <AppLayout>
            <AppTabs />
          </AppLayout>
          <Suspense fallback={null}>
            <TourOverlay />
          </Suspense>
        </>
      ) : (
        <Suspense fallback={<BlankScreen />}>
          <ModelDownloadProgress onComplete={() => setModelCheckDone(true)} />
        </Suspense>
      )}
    </AppProviders>
  );
}
