import { Check, Pencil, RotateCcw, X } from "lucide-react";
import { useState, type FormEvent, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import type { MappingEntry } from "../../api";
import { entityLabelErrorKey, findEntityLabelOverride, useEntityLabelStore } from "../../stores/entityLabelStore";
import { useTypeColors } from "../../theme/useTypeColors";
import { IconButton } from "../../ui/IconButton";

const LABEL_MAX_LENGTH = 24;

export interface MappingRowProps {
  entry: MappingEntry;
  projectId: string;
}

/** One placeholder and the value it stands for, with the controls that rename its label in the project. */
export function MappingRow({ entry, projectId }: MappingRowProps) {
  const { t } = useTranslation();
  const overrides = useEntityLabelStore((state) => state.overrides);
  const override = findEntityLabelOverride(overrides, entry.pii_type, entry.original_text);
  const colors = useTypeColors(entry.pii_type);
  const [editing, setEditing] = useState(false);
  const [label, setLabel] = useState("");
  const [busy, setBusy] = useState(false);

  const startEditing = () => {
    setLabel(override?.label ?? entry.label ?? "");
    setEditing(true);
  };

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    // The field shows capitals; what is stored is what the user saw.
    const chosen = label.trim().toUpperCase();
    if (!chosen) return;
    setBusy(true);
    try {
      await useEntityLabelStore
        .getState()
        .upsert(projectId, { pii_type: entry.pii_type, surface: entry.original_text, label: chosen });
      setEditing(false);
      toast.success(t("anonymize.renameSaved"), { description: t("anonymize.renameApplies") });
    } catch (failure) {
      toast.error(t(entityLabelErrorKey(failure)));
    } finally {
      setBusy(false);
    }
  };

  const reset = async () => {
    if (busy || !override) return;
    setBusy(true);
    try {
      await useEntityLabelStore.getState().remove(projectId, override.id);
      toast.success(t("anonymize.renameReset"), { description: t("anonymize.renameApplies") });
    } catch (failure) {
      toast.error(t(entityLabelErrorKey(failure)));
    } finally {
      setBusy(false);
    }
  };

  const closeOnEscape = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      setEditing(false);
    }
  };

  const superseded = entry.superseded_by ?? null;
  const text = entry.original_text;

  return (
    <div className="tavrin-mapping-row" data-testid="mapping-row" data-placeholder={entry.placeholder}>
      <span
        className={superseded ? "tavrin-mapping-row__badge tavrin-mapping-row__badge--superseded" : "tavrin-mapping-row__badge"}
        style={{ backgroundColor: colors.bg, color: colors.text }}
      >
        {entry.placeholder}
      </span>
      {superseded && (
        <span className="tavrin-mapping-row__successor" title={t("anonymize.supersededBy", { placeholder: superseded })}>
          → {superseded}
        </span>
      )}
      <span className="tavrin-mapping-row__value" title={text}>
        ← {text}
      </span>
      {entry.occurrences > 1 && <span className="tavrin-mapping-row__count">({entry.occurrences}x)</span>}
      {editing ? (
        <form className="tavrin-mapping-row__edit" onSubmit={(event) => void save(event)}>
          <span aria-hidden>[</span>
          <input
            className="tavrin-input tavrin-mapping-row__input"
            value={label}
            maxLength={LABEL_MAX_LENGTH}
            placeholder={t("anonymize.renamePlaceholder")}
            aria-label={t("anonymize.renameInputAria", { text })}
            autoFocus
            onChange={(event) => setLabel(event.target.value)}
            onKeyDown={closeOnEscape}
          />
          <span aria-hidden>_n]</span>
          <IconButton
            label={t("common.save")}
            hint={false}
            type="submit"
            disabled={busy || label.trim() === ""}
          >
            <Check size={14} aria-hidden />
          </IconButton>
          <IconButton label={t("common.cancel")} hint={false} onClick={() => setEditing(false)}>
            <X size={14} aria-hidden />
          </IconButton>
        </form>
      ) : (
        <span className={entry.occurrences > 1 ? "tavrin-mapping-row__tools" : "tavrin-mapping-row__tools tavrin-mapping-row__tools--end"}>
          {override && (
            <IconButton
              label={t("anonymize.renameResetAria", { text })}
              hint={t("anonymize.renameReset")}
              disabled={busy}
              onClick={() => void reset()}
            >
              <RotateCcw size={13} aria-hidden />
            </IconButton>
          )}
          <IconButton
            label={t("anonymize.renameAria", { text })}
            hint={t("anonymize.rename")}
            disabled={busy}
            onClick={startEditing}
          >
            <Pencil size={13} aria-hidden />
          </IconButton>
        </span>
      )}
    </div>
  );
}
