/** Translates a catalogue key in the language of the test. */
export type Tr = (key: string, values?: Record<string, string | number>) => string;
