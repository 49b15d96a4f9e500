import { Trash2 } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { Rule } from "../api";
import { Badge } from "../ui/Badge";
import { Switch } from "../ui/Switch";
import "./rules.css";

export interface RuleRowProps {
  rule: Rule;
  onEnabledChange: (rule: Rule, enabled: boolean) => void;
  onDelete: (rule: Rule) => void;
}

/** The calendar date of a hit in the system's own format; empty when unknown. */
function hitDate(at: string | null): string {
  if (!at) return "";
  const date = new Date(at);
  return Number.isNaN(date.getTime()) ? "" : date.toLocaleDateString();
}

/** One rule: its term and badges, its hits, its switch and its delete button. */
export function RuleRow({ rule, onEnabledChange, onDelete }: RuleRowProps) {
  const { t } = useTranslation();
  const switchId = `rule-enabled-${rule.id}`;
  let typeBadge = null;
  if (rule.label) {
    typeBadge = (
      <Badge mono title={t("settings.rules.customType")}>
        [{rule.label}]
      </Badge>
    );
  } else if (rule.pii_type) {
    typeBadge = <Badge>{t(`piiTypes.${rule.pii_type}`)}</Badge>;
  }
  return (
    <li className="tavrin-rule" data-testid="rule-row">
      <div className="tavrin-rule__main">
        <div className="tavrin-rule__line">
          <span className="tavrin-rule__term" title={rule.term}>
            {rule.term}
          </span>
          <Badge tone={rule.kind === "never_flag" ? "green" : "blue"}>{t(`settings.rules.kind.${rule.kind}`)}</Badge>
          {rule.rule_type === "regex" && <Badge tone="violet">{t("settings.rules.ruleType.regex")}</Badge>}
          {typeBadge}
          {rule.case_sensitive && <Badge title={t("settings.rules.caseSensitive")}>Aa</Badge>}
          {!rule.whole_word && <Badge>{t("settings.rules.substring")}</Badge>}
        </div>
        <p className="tavrin-rule__hits">
          {rule.hit_count > 0
            ? t("settings.rules.hits", { count: rule.hit_count, date: hitDate(rule.last_hit_at) })
            : t("settings.rules.noHits")}
        </p>
      </div>
      <label htmlFor={switchId} className="tavrin-rule__hidden-label">
        {t("settings.rules.enabledToggle")}
      </label>
      <Switch id={switchId} checked={rule.enabled} onCheckedChange={(enabled) => onEnabledChange(rule, enabled)} />
      <button
        type="button"
        className="tavrin-rule__delete"
        aria-label={t("common.delete")}
        title={t("common.delete")}
        onClick={() => onDelete(rule)}
      >
        <Trash2 size={16} aria-hidden />
      </button>
    </li>
  );
}
