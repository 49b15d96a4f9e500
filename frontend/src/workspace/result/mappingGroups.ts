import type { MappingEntry } from "../../api";
import type { PiiType } from "../../domain/piiTypes";

export interface MappingGroup {
  /** The label, or the type code. */
  key: string;
  isLabel: boolean;
  /** The type of the group's first entry. */
  piiType: PiiType;
  entries: MappingEntry[];
}

/** Entries grouped by label, else type; largest group first, equal sizes in the order they first appear. */
export function groupMappingEntries(mapping: readonly MappingEntry[]): MappingGroup[] {
  const groups = new Map<string, MappingGroup>();
  for (const entry of mapping) {
    const label = entry.label || null;
    const key = label ?? entry.pii_type;
    let group = groups.get(key);
    if (!group) {
      group = { key, isLabel: label !== null, piiType: entry.pii_type, entries: [] };
      groups.set(key, group);
    }
    group.entries.push(entry);
  }
  // Array.prototype.sort is stable, so equal sizes keep their opening order.
  return [...groups.values()].sort((a, b) => b.entries.length - a.entries.length);
}

/** The proposed file name of a mapping export; path and drive separators become "_". */
export function mappingFileName(projectName: string | null | undefined, projectId: string, format: string): string {
  const base = projectName ? projectName : projectId;
  return `${base.replace(/[/\\:]+/g, "_")}_mapping.${format}`;
}
