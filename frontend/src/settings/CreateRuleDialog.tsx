import * as Dialog from "@radix-ui/react-dialog";
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { ApiError, backendApi, type Rule } from "../api";
import type { TranslationKey } from "../i18n/i18n";
import { DialogCloseControl } from "../ui/DialogCloseControl";
import { SaveCancelFooter } from "../ui/SaveCancelFooter";
import { Select } from "../ui/Select";
import { Switch } from "../ui/Switch";
import {
  ANY_TYPE,
  canSaveRule,
  CUSTOM_TYPE,
  EMPTY_RULE_FORM,
  LABEL_MAX_LENGTH,
  newRuleRequest,
  PATTERN_MAX_LENGTH,
  TERM_MAX_LENGTH,
  typeChoices,
  usesCustomLabel,
  withKind,
  type RuleForm,
  type TypeChoice,
} from "./ruleForm";
import "./rules.css";
import { DialogContent } from "../ui/DialogContent";

export interface CreateRuleDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onCreated: (rule: Rule) => void;
}

/** The text the dialog shows for a refused rule. */
function refusalKey(failure: unknown): TranslationKey {
  if (failure instanceof ApiError) {
    if (failure.code === "RULE_CONFLICT") return "settings.rules.conflict";
    if (failure.code === "RULE_LIMIT_EXCEEDED") return "settings.rules.limitReached";
    if (failure.status === 422) return "settings.rules.invalid";
  }
  return "common.error";
}

/**
 * Adds a never-flag or always-flag rule. Closing the dialog by Escape, its
 * close control or a click outside clears it; Cancel keeps the values for
 * the next opening.
 */
export function CreateRuleDialog({ open, onOpenChange, onCreated }: CreateRuleDialogProps) {
  const { t } = useTranslation();
  const [form, setForm] = useState<RuleForm>(EMPTY_RULE_FORM);
  const [refusal, setRefusal] = useState<TranslationKey | null>(null);
  const [saving, setSaving] = useState(false);
  const termField = useRef<HTMLInputElement>(null);

  const change = (patch: Partial<RuleForm>) => setForm((current) => ({ ...current, ...patch }));
  const reset = () => {
    setForm(EMPTY_RULE_FORM);
    setRefusal(null);
  };
  const dismiss = (next: boolean) => {
    if (!next) reset();
    onOpenChange(next);
  };

  const save = async () => {
    if (saving || !canSaveRule(form)) return;
    setSaving(true);
    setRefusal(null);
    try {
      const rule = await backendApi.rules.create(newRuleRequest(form));
      onCreated(rule);
      toast.success(t("settings.rules.created"));
      onOpenChange(false);
      reset();
    } catch (failure) {
      setRefusal(refusalKey(failure));
    } finally {
      setSaving(false);
    }
  };

  const pattern = form.ruleType === "regex";
  const typeLabel = (choice: TypeChoice) => {
    if (choice === ANY_TYPE) return t("settings.rules.anyType");
    if (choice === CUSTOM_TYPE) return t("settings.rules.customType");
    return t(`piiTypes.${choice}`);
  };
  const typeTitle = form.kind === "never_flag" ? t("settings.rules.typeScope") : t("settings.rules.typeTarget");

  return (
    <Dialog.Root open={open} onOpenChange={dismiss}>
      <Dialog.Portal>
        <Dialog.Overlay className="tavrin-dialog__overlay" />
        <DialogContent
          className="tavrin-dialog__content tavrin-rule-dialog"
          onOpenAutoFocus={(event) => {
            event.preventDefault();
            termField.current?.focus();
          }}
        >
          <Dialog.Title className="tavrin-dialog__title">{t("settings.rules.addTitle")}</Dialog.Title>
          <Dialog.Description className="tavrin-dialog__description">{t("settings.rules.addDescription")}</Dialog.Description>
          <form
            className="tavrin-rule-dialog__form"
            onSubmit={(event) => {
              event.preventDefault();
              void save();
            }}
          >
            <div className="tavrin-rule-dialog__field">
              <span className="tavrin-rule-dialog__label">{t("settings.rules.ruleTypeLabel")}</span>
              <Select
                label={t("settings.rules.ruleTypeLabel")}
                value={form.ruleType}
                options={[
                  { value: "term", label: t("settings.rules.ruleType.term") },
                  { value: "regex", label: t("settings.rules.ruleType.regex") },
                ]}
                onValueChange={(ruleType) => change({ ruleType })}
              />
            </div>
            <div className="tavrin-rule-dialog__field">
              <label className="tavrin-rule-dialog__label" htmlFor="rule-term">
                {pattern ? t("settings.rules.pattern") : t("settings.rules.term")}
              </label>
              <input
                ref={termField}
                id="rule-term"
                className="tavrin-input"
                data-mono={pattern || undefined}
                value={form.term}
                maxLength={pattern ? PATTERN_MAX_LENGTH : TERM_MAX_LENGTH}
                placeholder={pattern ? t("settings.rules.patternPlaceholder") : t("settings.rules.termPlaceholder")}
                autoComplete="off"
                spellCheck={false}
                onChange={(event) => change({ term: event.target.value })}
              />
              {pattern && <p className="tavrin-rule-dialog__note">{t("settings.rules.patternHint")}</p>}
            </div>
            <div className="tavrin-rule-dialog__field">
              <span className="tavrin-rule-dialog__label">{t("settings.rules.kindLabel")}</span>
              <Select
                label={t("settings.rules.kindLabel")}
                value={form.kind}
                options={[
                  { value: "never_flag", label: t("settings.rules.kind.never_flag") },
                  { value: "always_flag", label: t("settings.rules.kind.always_flag") },
                ]}
                onValueChange={(kind) => setForm((current) => withKind(current, kind))}
              />
              <p className="tavrin-rule-dialog__note">
                {form.kind === "never_flag" ? t("settings.rules.neverFlagHint") : t("settings.rules.alwaysFlagHint")}
              </p>
            </div>
            <div className="tavrin-rule-dialog__field">
              <span className="tavrin-rule-dialog__label">{typeTitle}</span>
              <Select
                label={typeTitle}
                value={form.typeChoice}
                options={typeChoices(form.kind).map((choice) => ({ value: choice, label: typeLabel(choice) }))}
                onValueChange={(typeChoice) => change({ typeChoice })}
              />
            </div>
            {usesCustomLabel(form) && (
              <div className="tavrin-rule-dialog__field">
                <label className="tavrin-rule-dialog__label" htmlFor="rule-label">
                  {t("settings.rules.labelField")}
                </label>
                <input
                  id="rule-label"
                  className="tavrin-input"
                  data-mono
                  value={form.label}
                  maxLength={LABEL_MAX_LENGTH}
                  placeholder={t("settings.rules.labelPlaceholder")}
                  autoComplete="off"
                  spellCheck={false}
                  onChange={(event) => change({ label: event.target.value.toUpperCase() })}
                />
                <p className="tavrin-rule-dialog__note">{t("settings.rules.labelHint")}</p>
              </div>
            )}
            <div className="tavrin-rule-dialog__switch">
              <Switch id="rule-case" checked={form.caseSensitive} onCheckedChange={(caseSensitive) => change({ caseSensitive })} />
              <label htmlFor="rule-case">{t("settings.rules.caseSensitive")}</label>
            </div>
            {!pattern && (
              <div className="tavrin-rule-dialog__switch">
                <Switch id="rule-whole" checked={form.wholeWord} onCheckedChange={(wholeWord) => change({ wholeWord })} />
                <label htmlFor="rule-whole">{t("settings.rules.wholeWord")}</label>
              </div>
            )}
            {refusal && (
              <p className="tavrin-rule-dialog__error" role="alert">
                {t(refusal)}
              </p>
            )}
            <SaveCancelFooter onCancel={() => onOpenChange(false)} saving={saving} saveDisabled={saving || !canSaveRule(form)} />
          </form>
          <DialogCloseControl />
        </DialogContent>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
