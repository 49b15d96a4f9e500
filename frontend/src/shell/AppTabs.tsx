import * as Tabs from "@radix-ui/react-tabs";
import { lazy, Suspense } from "react";
import { useTranslation } from "react-i18next";
import { useUIStore, type AppTab } from "../stores/uiStore";
import { Spinner } from "../ui/Spinner";
import { AnonymizeWorkspace } from "../workspace/AnonymizeWorkspace";

const DeAnonymizeTab = lazy(() => import("../deanonymize/DeAnonymizeTab"));
const SettingsTab = lazy(() => import("../settings/SettingsTab"));

function isAppTab(value: string): value is AppTab {
  return value === "anonymize" || value === "deanonymize" || value === "settings";
}

function TabLoading() {
  return (
    <div className="tavrin-tabs__loading">
      <Spinner size={20} />
    </div>
  );
}

/** The three tabs; only the active one's content exists. */
export function AppTabs() {
  const { t } = useTranslation();
  const activeTab = useUIStore((state) => state.activeTab);
  const setActiveTab = useUIStore((state) => state.setActiveTab);
  const hasCopied = useUIStore((state) => state.hasCopiedForLLM);

  return (
    <Tabs.Root
      className="tavrin-tabs"
      value={activeTab}
      onValueChange={(value) => {
        if (isAppTab(value)) setActiveTab(value);
      }}
    >
      <Tabs.List className="tavrin-tabs__list">
        <Tabs.Trigger className="tavrin-tabs__tab" value="anonymize">
          {t("tabs.anonymize")}
        </Tabs.Trigger>
        <Tabs.Trigger className="tavrin-tabs__tab" value="deanonymize" data-tour="tab-deanonymize">
          {t("tabs.deanonymize")}
        </Tabs.Trigger>
        <Tabs.Trigger className="tavrin-tabs__tab" value="settings">
          {t("tabs.settings")}
        </Tabs.Trigger>
      </Tabs.List>
      <Tabs.Content className="tavrin-tabs__panel" value="anonymize">
        <AnonymizeWorkspace hasCopied={hasCopied} />
      </Tabs.Content>
      <Tabs.Content className="tavrin-tabs__panel" value="deanonymize">
        <Suspense fallback={<TabLoading />}>
          <DeAnonymizeTab />
        </Suspense>
      </Tabs.Content>
      <Tabs.Content className="tavrin-tabs__panel" value="settings">
        <Suspense fallback={<TabLoading />}>
          <SettingsTab />
        </Suspense>
      </Tabs.Content>
    </Tabs.Root>
  );
}
