import type { DetectionStatus } from "../../api";
import type { PiiType } from "../../domain/piiTypes";

/** One demo finding as the world defines it, before it is found in the letter. */
export interface TourFixture {
  /** The finding's exact text in the letter. */
  surface: string;
  /** Which occurrence of `surface` is meant, from 0. */
  occurrence?: number;
  type: PiiType;
  confidence: number;
  status?: DetectionStatus;
  source?: "pattern" | "ner" | "slm";
  /** Findings with one cluster are one entity and share a placeholder. */
  cluster?: string;
}

/** A demo letter with its findings; the findings are listed in the same order in both languages. */
export interface DemoLetter {
  filename: string;
  text: string;
  fixtures: readonly TourFixture[];
}

/**
 * The findings every demo letter carries, given the letter's own surfaces in
 * the fixed order: firm, sender's address, recipient, recipient's street,
 * recipient's postcode and city, sender's city (its second occurrence, in the
 * place-and-date line), letter date, case number, surname (second and third
 * occurrence: salutation and first paragraph), opposing company, amount,
 * IBAN, e-mail, telephone, date of birth, signer.
 */
function letterFixtures(s: {
  firm: string;
  senderAddress: string;
  recipient: string;
  recipientStreet: string;
  recipientCity: string;
  senderCity: string;
  letterDate: string;
  caseNumber: string;
  surname: string;
  opponent: string;
  amount: string;
  iban: string;
  email: string;
  phone: string;
  birthDate: string;
  signer: string;
}): TourFixture[] {
  return [
    { surface: s.firm, type: "ORGANIZATION", confidence: 0.88, status: "rejected", source: "ner" },
    { surface: s.senderAddress, type: "ADDRESS", confidence: 0.94 },
    { surface: s.recipient, type: "PERSON", confidence: 0.97, status: "confirmed", source: "ner", cluster: "client" },
    { surface: s.recipientStreet, type: "ADDRESS", confidence: 0.95 },
    { surface: s.recipientCity, type: "ADDRESS", confidence: 0.91 },
    { surface: s.senderCity, occurrence: 1, type: "LOCATION", confidence: 0.34, source: "ner" },
    { surface: s.letterDate, type: "DATE", confidence: 0.18 },
    { surface: s.caseNumber, type: "CASE_NUMBER", confidence: 0.98 },
    { surface: s.surname, occurrence: 1, type: "PERSON", confidence: 0.93, status: "confirmed", source: "ner", cluster: "client" },
    { surface: s.surname, occurrence: 2, type: "PERSON", confidence: 0.9, status: "confirmed", source: "ner", cluster: "client" },
    { surface: s.opponent, type: "ORGANIZATION", confidence: 0.92, source: "ner" },
    { surface: s.amount, type: "MONETARY_VALUE", confidence: 0.72 },
    { surface: s.iban, type: "IBAN", confidence: 0.99 },
    { surface: s.email, type: "EMAIL", confidence: 0.99 },
    { surface: s.phone, type: "PHONE", confidence: 0.96 },
    { surface: s.birthDate, type: "DATE", confidence: 0.89, source: "slm" },
    { surface: s.signer, type: "PERSON", confidence: 0.95, source: "ner" },
  ];
}

// A German lawyer's letter, by German letter conventions.
const GERMAN_TEXT = [
  "Brandt & Lehmann PartG mbB",
  "Rechtsanwälte",
  "Lindenstraße 14, 50674 Köln",
  "",
  "Herrn",
  "Markus Hoffmann",
  "Am Weiher 7",
  "53111 Bonn",
  "",
  "Köln, 14.03.2025",
  "Aktenzeichen: 12 O 345/24",
  "",
  "Sehr geehrter Herr Hoffmann,",
  "",
  "in Sachen Hoffmann ./. Rheinblick Immobilien GmbH bestätigen wir den Eingang",
  "Ihrer Unterlagen. Der Betrag von 2.450,00 EUR ist unserem Konto",
  "DE98 3705 0198 0052 8374 61 gutgeschrieben worden.",
  "",
  "Bei Rückfragen erreichen Sie den Unterzeichner per E-Mail unter",
  "j.weber@brandt-lehmann.de oder telefonisch unter +49 221 4829 3310.",
  "",
  "Für den Antrag beim Grundbuchamt benötigen wir noch die Bestätigung Ihres",
  "Geburtsdatums: 02.07.1981.",
  "",
  "Mit freundlichen Grüßen",
  "",
  "Dr. Jonas Weber",
  "Rechtsanwalt",
].join("\n");

// A British solicitor's letter, by British letter conventions.
const ENGLISH_TEXT = [
  "Ashford & Reid LLP",
  "Solicitors",
  "14 Harcourt Street, Leeds LS1 4AB",
  "",
  "Mrs Eleanor Whitfield",
  "27 Mill Lane",
  "York YO1 7HP",
  "",
  "Leeds, 14 March 2025",
  "Our reference: AR-2025-0417",
  "",
  "Dear Mrs Whitfield,",
  "",
  "In the matter of Whitfield v Harbourside Properties Ltd, we confirm that your",
  "documents have arrived and that GBP 2,450.00 has been credited to our account",
  "GB84 BARC 2004 1555 7799 11.",
  "",
  "Should you have any questions, please contact the undersigned by e-mail at",
  "h.morgan@ashford-reid.co.uk or by telephone on +44 113 496 0721.",
  "",
  "For the registration with HM Land Registry we still need you to confirm your",
  "date of birth: 2 July 1981.",
  "",
  "Yours sincerely",
  "",
  "Dr Helen Morgan",
  "Solicitor",
].join("\n");

export const DEMO_LETTERS: Readonly<Record<"de" | "en", DemoLetter>> = {
  de: {
    filename: "Anschreiben-Beispiel.docx",
    text: GERMAN_TEXT,
    fixtures: letterFixtures({
      firm: "Brandt & Lehmann PartG mbB",
      senderAddress: "Lindenstraße 14, 50674 Köln",
      recipient: "Markus Hoffmann",
      recipientStreet: "Am Weiher 7",
      recipientCity: "53111 Bonn",
      senderCity: "Köln",
      letterDate: "14.03.2025",
      caseNumber: "12 O 345/24",
      surname: "Hoffmann",
      opponent: "Rheinblick Immobilien GmbH",
      amount: "2.450,00 EUR",
      iban: "DE98 3705 0198 0052 8374 61",
      email: "j.weber@brandt-lehmann.de",
      phone: "+49 221 4829 3310",
      birthDate: "02.07.1981",
      signer: "Dr. Jonas Weber",
    }),
  },
  en: {
    filename: "Sample-letter.docx",
    text: ENGLISH_TEXT,
    fixtures: letterFixtures({
      firm: "Ashford & Reid LLP",
      senderAddress: "14 Harcourt Street, Leeds LS1 4AB",
      recipient: "Eleanor Whitfield",
      recipientStreet: "27 Mill Lane",
      recipientCity: "York YO1 7HP",
      senderCity: "Leeds",
      letterDate: "14 March 2025",
      caseNumber: "AR-2025-0417",
      surname: "Whitfield",
      opponent: "Harbourside Properties Ltd",
      amount: "GBP 2,450.00",
      iban: "GB84 BARC 2004 1555 7799 11",
      email: "h.morgan@ashford-reid.co.uk",
      phone: "+44 113 496 0721",
      birthDate: "2 July 1981",
      signer: "Dr Helen Morgan",
    }),
  },
};
