/**
 * The translation options of a warning's text: its parameters as the values
 * of the text's placeholders (a list joined with ", "), an empty value for a
 * placeholder the warning does not fill (an empty list of names, not a raw
 * "{{names}}"), and the backend's own message for a code without a text.
 * The values go in as replacements only, so a value named like a translation
 * option (a language, a count) cannot change which text is picked.
 */
export function warningTextOptions(params: Readonly<Record<string, unknown>> | undefined, message: string) {
  const replace: Record<string, string> = {};
  for (const [name, value] of Object.entries(params ?? {})) {
    replace[name] = Array.isArray(value) ? value.join(", ") : String(value);
  }
  return { defaultValue: message, replace, missingInterpolationHandler: () => "" };
}
