/**
 * The text put in front of the anonymized text when it is copied for a
 * language model; English in every interface language, since the model reads it.
 */
export const LLM_INSTRUCTION_PREFIX =
  "IMPORTANT: The following text contains anonymized placeholders (e.g. [PERSON_1], [EMAIL_1], [ADDRESS_1]). " +
  "You MUST preserve these placeholders exactly as written in your response. " +
  "Do not attempt to guess or replace them with real data.\n\n---\n\n";
