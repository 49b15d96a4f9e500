import { Download, ListFilter, Plus, Upload } from "lucide-react";
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { backendApi, type Rule } from "../api";
import { showConfirmation } from "../bridge/hostBridge";
import { announceRulesUpdated } from "../domain/rulesUpdated";
import { useFollowRuleLists } from "../profiles/useFollowRuleLists";
import { useRulesAndProfilesStore } from "../stores/rulesAndProfilesStore";
import { Button } from "../ui/Button";
import { Spinner } from "../ui/Spinner";
import { CreateRuleDialog } from "./CreateRuleDialog";
import { RuleRow } from "./RuleRow";
import { SettingsSection } from "./SettingsSection";
import { useRulesCsv } from "./useRulesCsv";
import "./rules.css";

/**
 * The user's never-flag and always-flag rules: listed, switched, added,
 * deleted, exported and imported as CSV. Every change is announced, so the
 * workspace and the profiles follow.
 */
export function RulesSection() {
  const { t } = useTranslation();
  useFollowRuleLists("rules");
  const rules = useRulesAndProfilesStore((state) => state.rules);
  const loaded = useRulesAndProfilesStore((state) => state.rulesLoaded);
  const [creating, setCreating] = useState(false);
  const csv = useRulesCsv();
  const chooser = useRef<HTMLInputElement>(null);

  const setEnabled = async (rule: Rule, enabled: boolean) => {
    try {
      useRulesAndProfilesStore.getState().putRule(await backendApi.rules.update(rule.id, { enabled }));
      announceRulesUpdated();
    } catch {
      toast.error(t("common.error"));
    }
  };

  const remove = async (rule: Rule) => {
    if (!(await showConfirmation(t("settings.rules.deleteConfirm", { term: rule.term })))) return;
    try {
      await backendApi.rules.remove(rule.id);
      useRulesAndProfilesStore.getState().dropRule(rule.id);
      announceRulesUpdated();
      toast.success(t("settings.rules.deleted"));
    } catch {
      toast.error(t("common.error"));
    }
  };

  const created = (rule: Rule) => {
    useRulesAndProfilesStore.getState().putRule(rule);
    announceRulesUpdated();
  };

  return (
    <SettingsSection icon={ListFilter} title={t("settings.rules.title")} hint={t("settings.rules.hint")}>
      {loaded && rules.length === 0 && <p className="tavrin-rules__empty">{t("settings.rules.empty")}</p>}
      {rules.length > 0 && (
        <ul className="tavrin-rules" data-testid="rule-list">
          {rules.map((rule) => (
            <RuleRow key={rule.id} rule={rule} onEnabledChange={(r, on) => void setEnabled(r, on)} onDelete={(r) => void remove(r)} />
          ))}
        </ul>
      )}
      <div className="tavrin-rules__actions">
        <Button variant="outline" size="sm" onClick={() => setCreating(true)}>
          <Plus size={14} aria-hidden />
          {t("settings.rules.add")}
        </Button>
        <Button variant="outline" size="sm" disabled={csv.busy} onClick={() => chooser.current?.click()}>
          {csv.busy ? <Spinner size={14} /> : <Upload size={14} aria-hidden />}
          {t("settings.rules.import")}
        </Button>
        <Button variant="outline" size="sm" disabled={csv.busy || rules.length === 0} onClick={() => void csv.exportRules()}>
          <Download size={14} aria-hidden />
          {t("settings.rules.export")}
        </Button>
        <input
          ref={chooser}
          type="file"
          accept=".csv,text/csv"
          hidden
          data-testid="rules-import-input"
          onChange={(event) => {
            const file = event.target.files?.[0];
            // Cleared at once, so choosing the same file again imports it again.
            event.target.value = "";
            if (file) void csv.importFile(file);
          }}
        />
      </div>
      <p className="tavrin-rules__note">{t("settings.rules.nextRunHint")}</p>
      <CreateRuleDialog open={creating} onOpenChange={setCreating} onCreated={created} />
    </SettingsSection>
  );
}
