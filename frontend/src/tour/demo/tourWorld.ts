import type { AnonymizationStats, Detection, EntityCluster, MappingEntry } from "../../api";
import { PLACEHOLDER_TAGS } from "../../domain/placeholders";
import type { PiiType } from "../../domain/piiTypes";
import { exportLanguage } from "../../domain/exportLanguage";
import { DEMO_LETTERS, type TourFixture } from "./demoLetters";

/** The demo document, its findings, their anonymization and an AI answer, in one language. */
export interface TourWorld {
  filename: string;
  text: string;
  /** The located findings, by start. */
  detections: readonly Detection[];
  anonymizedText: string;
  mapping: readonly MappingEntry[];
  clusters: readonly EntityCluster[];
  stats: AnonymizationStats;
  /** A sample answer of an AI assistant that carries the anonymization's placeholders. */
  aiResponse: string;
}

export interface FixtureAnonymization {
  anonymizedText: string;
  mapping: MappingEntry[];
  clusters: EntityCluster[];
  stats: AnonymizationStats;
}

export type TourLanguage = "de" | "en";

/** Where the `occurrence`-th (from 0) occurrence of `surface` starts; overlapping occurrences count. */
export function locateOccurrence(text: string, surface: string, occurrence: number): number {
  let at = -1;
  for (let seen = 0; seen <= occurrence; seen += 1) {
    at = text.indexOf(surface, at + 1);
    if (at < 0) throw new Error(`Tour fixture: occurrence ${occurrence} of "${surface}" not found in the demo letter`);
  }
  return at;
}

/** The fixtures as findings of the letter, sorted by start; ids follow the fixtures' order. */
export function buildFixtureDetections(text: string, fixtures: readonly TourFixture[]): Detection[] {
  const detections = fixtures.map((fixture, n): Detection => {
    const start = locateOccurrence(text, fixture.surface, fixture.occurrence ?? 0);
    const end = start + fixture.surface.length;
    return {
      id: `tour-det-${n}`,
      start,
      end,
      original_start: start,
      original_end: end,
      text: fixture.surface,
      pii_type: fixture.type,
      confidence: fixture.confidence,
      source: fixture.source ?? "pattern",
      status: fixture.status ?? "pending",
      cluster_id: fixture.cluster ? `tour-cluster-${fixture.cluster}` : null,
      rule_id: null,
      metadata_json: null,
    };
  });
  return detections.sort((a, b) => a.start - b.start);
}

// The demo's anonymization always replaces at this confidence, whatever the
// user's sensitivity.
const REPLACE_FROM_CONFIDENCE = 0.5;

/** Whether the demo's anonymization replaces a finding: not rejected, and accepted or confident enough. */
export function isReplacedInDemo(detection: Detection): boolean {
  if (detection.status === "rejected") return false;
  return detection.status === "confirmed" || detection.confidence >= REPLACE_FROM_CONFIDENCE;
}

interface EntityGroup {
  placeholder: string;
  members: Detection[];
}

/**
 * What the backend's anonymization would give for these findings: one
 * placeholder per entity (a cluster, else a single finding), numbered per
 * tag in order of first appearance.
 */
export function buildFixtureAnonymization(text: string, fixtures: readonly TourFixture[]): FixtureAnonymization {
  const replaced = buildFixtureDetections(text, fixtures).filter(isReplacedInDemo);
  const groups = new Map<string, EntityGroup>();
  const counters = new Map<string, number>();
  const placeholderOf = new Map<Detection, string>();
  for (const detection of replaced) {
    const key = detection.cluster_id ?? `single:${detection.id}`;
    let group = groups.get(key);
    if (!group) {
      const tag = PLACEHOLDER_TAGS[detection.pii_type] ?? PLACEHOLDER_TAGS.OTHER;
      const number = (counters.get(tag) ?? 0) + 1;
      counters.set(tag, number);
      group = { placeholder: `[${tag}_${number}]`, members: [] };
      groups.set(key, group);
    }
    group.members.push(detection);
    placeholderOf.set(detection, group.placeholder);
  }

  let anonymizedText = text;
  for (const detection of [...replaced].reverse()) {
    anonymizedText =
      anonymizedText.slice(0, detection.start) + placeholderOf.get(detection)! + anonymizedText.slice(detection.end);
  }

  const ordered = [...groups.values()];
  const mapping = ordered.map(({ placeholder, members }): MappingEntry => ({
    placeholder,
    original_text: members[0]!.text,
    pii_type: members[0]!.pii_type,
    occurrences: members.length,
    label: null,
    superseded_by: null,
  }));
  const clusters = ordered.map(({ placeholder, members }, position): EntityCluster => ({
    id: members[0]!.cluster_id ?? `tour-entity-${position}`,
    canonical_text: members[0]!.text,
    pii_type: members[0]!.pii_type,
    placeholder,
    member_texts: members.map((member) => member.text),
    detection_count: members.length,
  }));
  const typesFound: PiiType[] = [];
  for (const { members } of ordered) if (!typesFound.includes(members[0]!.pii_type)) typesFound.push(members[0]!.pii_type);
  return {
    anonymizedText,
    mapping,
    clusters,
    stats: { total_replacements: replaced.length, unique_entities: ordered.length, pii_types_found: typesFound },
  };
}

/** The AI answer's fixed texts around the placeholders of the recipient, the IBAN and the case number. */
function aiResponseOf(language: TourLanguage, name: string, iban: string, caseNumber: string): string {
  if (language === "de") {
    return (
      `Sehr geehrter ${name},\n\n` +
      `vielen Dank für Ihre Unterlagen. Der Eingang des Betrags auf dem Konto ${iban} ist bestätigt. ` +
      `Für Rückfragen zur Sache ${caseNumber} erreichen Sie uns jederzeit.\n\n` +
      "Mit freundlichen Grüßen"
    );
  }
  return (
    `Dear ${name},\n\n` +
    `Thank you for your documents. We confirm that the amount has been credited to account ${iban}. ` +
    `If you have questions about matter ${caseNumber}, please let us know.\n\n` +
    "Yours sincerely"
  );
}

function fixtureSurface(fixtures: readonly TourFixture[], type: PiiType): string {
  const fixture = fixtures.find((f) => f.type === type && f.status !== "rejected");
  if (!fixture) throw new Error(`Tour fixture: no ${type} in the demo letter`);
  return fixture.surface;
}

function buildTourWorld(language: TourLanguage): TourWorld {
  const { filename, text, fixtures } = DEMO_LETTERS[language];
  const anonymization = buildFixtureAnonymization(text, fixtures);
  const placeholderOf = (value: string) =>
    anonymization.mapping.find((entry) => entry.original_text === value)?.placeholder ?? value;
  return {
    filename,
    text,
    detections: buildFixtureDetections(text, fixtures),
    ...anonymization,
    aiResponse: aiResponseOf(
      language,
      placeholderOf(fixtureSurface(fixtures, "PERSON")),
      placeholderOf(fixtureSurface(fixtures, "IBAN")),
      placeholderOf(fixtureSurface(fixtures, "CASE_NUMBER")),
    ),
  };
}

/** Both worlds, built once when the frontend loads. */
export const TOUR_WORLDS: Readonly<Record<TourLanguage, TourWorld>> = {
  de: buildTourWorld("de"),
  en: buildTourWorld("en"),
};

/** The German world for any language code beginning with "de", else the English one. */
export function tourWorldFor(language: string | undefined): TourWorld {
  return TOUR_WORLDS[exportLanguage(language)];
}
