import { ChevronDown, ChevronRight, Lock } from "lucide-react";
import { useEffect, useId, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import type { AnonymizationStats, MappingEntry } from "../../api";
import { useAnonymizationStore } from "../../stores/anonymizationStore";
import { useEntityLabelStore } from "../../stores/entityLabelStore";
import { DEFAULT_PROJECT_ID, useProjectStore } from "../../stores/projectStore";
import { MappingExportButton } from "./MappingExportButton";
import { MappingRow } from "./MappingRow";
import { groupMappingEntries, type MappingGroup as Group } from "./mappingGroups";
import { useTypeColors } from "../../theme/useTypeColors";
import "./mapping.css";

export interface MappingPanelProps {
  mapping: readonly MappingEntry[];
  stats: AnonymizationStats | null;
}

/** Who became which placeholder, grouped by label or type, beside the anonymized text. */
export function MappingPanel({ mapping, stats }: MappingPanelProps) {
  const titleId = useId();
  const { t } = useTranslation();
  const resultProjectId = useAnonymizationStore((state) => state.projectId);
  const currentProject = useProjectStore((state) => state.currentProject);
  const projectId = resultProjectId ?? currentProject?.id ?? DEFAULT_PROJECT_ID;
  const heldProjectId = useEntityLabelStore((state) => state.projectId);
  const pendingReanonymize = useEntityLabelStore((state) => state.pendingReanonymize);
  const groups = useMemo(() => groupMappingEntries(mapping), [mapping]);

  useEffect(() => {
    if (heldProjectId !== projectId) void useEntityLabelStore.getState().load(projectId);
  }, [heldProjectId, projectId]);

  return (
    <aside className="tavrin-viewer__side tavrin-mapping" data-tour="mapping-panel" data-testid="mapping-panel" aria-labelledby={titleId}>
      <div className="tavrin-mapping__header">
        <Lock size={14} aria-hidden />
        <span id={titleId} className="tavrin-mapping__title">{t("anonymize.mapping")}</span>
        <span className="tavrin-viewer__gap" />
        <span className="tavrin-mapping__count">{t("anonymize.mappingEntries", { count: mapping.length })}</span>
        <MappingExportButton projectId={projectId} projectName={currentProject?.name} disabled={mapping.length === 0} />
      </div>
      {stats && (
        <div className="tavrin-mapping__stats">
          {t("anonymize.replacements", { count: stats.total_replacements })} ·{" "}
          {t("anonymize.types", { count: stats.pii_types_found.length })}
        </div>
      )}
      <div className="tavrin-mapping__list">
        {mapping.length === 0 ? (
          <p className="tavrin-mapping__empty">{t("anonymize.noMappings")}</p>
        ) : (
          <>
            {pendingReanonymize && (
              <p className="tavrin-mapping__pending" data-testid="mapping-rename-pending">
                {t("anonymize.renamePending")}
              </p>
            )}
            {groups.map((group) => (
              <MappingGroup key={group.key} group={group} projectId={projectId} />
            ))}
          </>
        )}
      </div>
      <p className="tavrin-mapping__footer">{t("anonymize.mappingEncrypted")}</p>
    </aside>
  );
}

function MappingGroup({ group, projectId }: { group: Group; projectId: string }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(true);
  const colors = useTypeColors(group.piiType);
  const typeName = t(`piiTypes.${group.piiType}`);
  return (
    <section className="tavrin-mapping-group" data-testid="mapping-group" data-group={group.key}>
      <button type="button" className="tavrin-mapping-group__header" aria-expanded={open} onClick={() => setOpen(!open)}>
        {open ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
        <span className="tavrin-mapping-group__name" style={{ color: colors.text }}>
          {group.isLabel ? (
            <>
              {group.key} <small className="tavrin-mapping-group__type">({typeName})</small>
            </>
          ) : (
            typeName
          )}
        </span>
        <span className="tavrin-viewer__gap" />
        <span className="tavrin-mapping-group__count">({group.entries.length})</span>
      </button>
      {open && group.entries.map((entry) => <MappingRow key={entry.placeholder} entry={entry} projectId={projectId} />)}
    </section>
  );
}
