/**
 * The text put in front of the anonymized text when it is copied for a
 * language model; English in every interface language, since the model reads it.
 */
export const LLM_INSTRUCTION_PREFIX =
  "IMPORTANT: The following text contains anonymized placeholders (e.g. [PERSON_1], [EMAIL_1], [ADDRESS_1]). " +
  "You MUST preserve these placeholders exactly as written in your response. " +
  "Do not attempt to guess or replace them with real data.\n\n---\n\n";

/** A placeholder as anonymization writes it: capitals and underscores, an underscore, a number. */
const PLACEHOLDER_PATTERN = /\[[A-Z][A-Z_]*_\d+\]/g;

export interface TextRun {
  text: string;
  isPlaceholder: boolean;
}

/** The text cut into plain and placeholder runs, left to right; empty plain runs are left out. */
export function placeholderRuns(text: string): TextRun[] {
  const runs: TextRun[] = [];
  let last = 0;
  for (const match of text.matchAll(PLACEHOLDER_PATTERN)) {
    const start = match.index;
    if (start > last) runs.push({ text: text.slice(last, start), isPlaceholder: false });
    runs.push({ text: match[0], isPlaceholder: true });
    last = start + match[0].length;
  }
  if (last < text.length) runs.push({ text: text.slice(last), isPlaceholder: false });
  return runs;
}
