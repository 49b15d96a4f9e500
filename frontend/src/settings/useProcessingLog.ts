import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import {
  backendApi,
  isAbortError,
  LatestOperation,
  PROCESSING_LOG_MAX_LIMIT,
  type ChainVerification,
  type ProcessingLogEntry,
  type ProcessingLogFilters,
} from "../api";
import { saveExport } from "../bridge/saveBridge";
import { exportLanguage } from "../domain/exportLanguage";
import { credentialStoreTextOr } from "../i18n/credentialStoreText";
import { i18n } from "../i18n/i18n";
import { chooseExportTarget } from "../notices/chooseExportTarget";
import { filtersOf, mergeIntoHeld, NO_FILTERS, processingLogFileName, type ProcessingLogFilterState } from "./processingLogView";

export const PROCESSING_LOG_PAGE_SIZE = 50;

/** The newest `count` entries, fetched in requests the backend accepts. */
async function newestEntries(filters: ProcessingLogFilters, count: number, signal: AbortSignal): Promise<ProcessingLogEntry[]> {
  const entries: ProcessingLogEntry[] = [];
  while (entries.length < count) {
    const limit = Math.min(count - entries.length, PROCESSING_LOG_MAX_LIMIT);
    const page = await backendApi.processingLog.list(filters, limit, entries.length, signal);
    if (page.entries.length === 0) break;
    entries.push(...page.entries);
  }
  return entries;
}

/**
 * The viewer's state: pages of the filtered log, the chain's verification and
 * the export. It outlives the dialog, so closing and opening again keeps the
 * filters; each opening reloads the first page and verifies again, and so
 * does a filter or language change while the dialog is open.
 */
export function useProcessingLog() {
  const [open, setOpen] = useState(false);
  const [entries, setEntries] = useState<ProcessingLogEntry[]>([]);
  const [total, setTotal] = useState(0);
  const [loading, setLoading] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [chain, setChain] = useState<ChainVerification | null>(null);
  const [filterState, setFilterState] = useState<ProcessingLogFilterState>(NO_FILTERS);
  // First pages and further pages share one guard: a page of an older filter never lands.
  const pageLoads = useRef(new LatestOperation());
  // Raised at every opening and closing; a verification answers only the opening that asked.
  const openings = useRef(0);
  const openRef = useRef(false);
  const filtersRef = useRef(NO_FILTERS);
  const totalRef = useRef(0);

  const loadPage = useCallback(async (offset: number, filterState: ProcessingLogFilterState) => {
    const { generation, signal } = pageLoads.current.begin();
    setLoading(true);
    try {
      const filters = filtersOf(filterState);
      const page = await backendApi.processingLog.list(filters, PROCESSING_LOG_PAGE_SIZE, offset, signal);
      if (!pageLoads.current.isCurrent(generation)) return;
      // Entries written since the list was held sit above it; without them
      // the count of the remaining ones would never reach zero.
      const writtenSince = offset > 0 ? page.total - totalRef.current : 0;
      const newer = writtenSince > 0 ? await newestEntries(filters, writtenSince, signal) : [];
      if (!pageLoads.current.isCurrent(generation)) return;
      totalRef.current = page.total;
      setTotal(page.total);
      setEntries((held) => (offset === 0 ? page.entries : mergeIntoHeld(held, page.entries, newer)));
    } catch (failure) {
      if (pageLoads.current.isCurrent(generation) && !isAbortError(failure)) toast.error(credentialStoreTextOr(failure, i18n.t("common.error")));
    } finally {
      if (pageLoads.current.isCurrent(generation)) setLoading(false);
    }
  }, []);

  const verify = async () => {
    const opening = openings.current;
    let answer: ChainVerification | null = null;
    try {
      answer = await backendApi.processingLog.verify();
    } catch {
      // No badge, no message.
    }
    if (openings.current === opening) setChain(answer);
  };

  useEffect(() => {
    const onLanguageChanged = () => {
      if (openRef.current) void loadPage(0, filtersRef.current);
    };
    i18n.on("languageChanged", onLanguageChanged);
    return () => i18n.off("languageChanged", onLanguageChanged);
  }, [loadPage]);

  const setDialogOpen = (next: boolean) => {
    if (next === openRef.current) return;
    openRef.current = next;
    openings.current += 1;
    setOpen(next);
    if (!next) return;
    void loadPage(0, filtersRef.current);
    void verify();
  };

  const setFilter = (change: Partial<ProcessingLogFilterState>) => {
    const next = { ...filtersRef.current, ...change };
    filtersRef.current = next;
    setFilterState(next);
    if (openRef.current) void loadPage(0, next);
  };

  const loadMore = () => void loadPage(entries.length, filtersRef.current);

  const exportAs = async (format: "csv" | "pdf") => {
    // The place is chosen first, so a cancelled dialog costs the backend nothing.
    const target = await chooseExportTarget(processingLogFileName(format));
    if (target === null) return;
    setExporting(true);
    try {
      const blob = await backendApi.processingLog.export(format, exportLanguage(i18n.language), filtersOf(filtersRef.current));
      const saved = await saveExport(target, { kind: "blob", blob });
      if (saved.saved) toast.success(i18n.t("processingLog.exported", { format: format.toUpperCase() }));
    } catch (failure) {
      toast.error(credentialStoreTextOr(failure, i18n.t("common.error")));
    } finally {
      setExporting(false);
    }
  };

  return { open, setOpen: setDialogOpen, entries, total, loading, exporting, chain, filterState, setFilter, loadMore, exportAs };
}
