/*
 * Holds two fixed sample letters, one in English and one in German, as constant string literals.
 * SampleLetter picks one by language code. Both letters contain names, addresses, phone numbers,
 * e-mail addresses, dates, an amount, an IBAN, a case number and a link, which gives a document
 * full of typical personal details.
 */
#include "routes/sample_letters.h"

namespace devbackend {
namespace {

// Every person, firm, account and address below is invented; the IBAN is the
// well-known documentation example, which passes its check digits.
constexpr std::string_view kEnglish =
    R"(Miller & Partners LLP
12 Harbour Street, Bristol BS1 4QA
Phone: +44 117 496 0123
Email: office@miller-partners.example

Bristol, 14.03.2024

Dear Mrs. Hartley,

Re: Our client Thomas Becker ./. Northwind Trading Ltd., case no. 4 O 217/23

we write on behalf of our client, Mr. Thomas Becker, born 02.07.1981, residing at
27 Elm Grove, Bath BA2 6LT. Our client has asked us to recover the outstanding
amount of GBP 12,480.00 under the service agreement of 01.09.2022.

Please transfer the amount by 31.03.2024 to the client account
IBAN DE89 3704 0044 0532 0130 00, stating the case number above.

Should you have questions, please contact our associate Sarah Collins
(sarah.collins@miller-partners.example, +44 117 496 0456). Documents relating
to the matter can be viewed at https://portal.miller-partners.example/cases/4O217.

Yours sincerely,

Laura Miller
Solicitor
)";

// The German letter carries the same kinds of details in German formats, for example the amount
// 12.480,00 EUR and a five-digit postcode before the city.
constexpr std::string_view kGerman =
    R"(Kanzlei Wagner & Kollegen
Lindenstraße 12, 10115 Berlin
Telefon: +49 30 1234567
E-Mail: kanzlei@wagner-kollegen.example

Berlin, den 14.03.2024

Sehr geehrte Frau Hoffmann,

in der Sache Thomas Becker ./. Nordwind Handels GmbH, Az. 4 O 217/23,

zeigen wir an, dass wir Herrn Thomas Becker, geboren am 02.07.1981, wohnhaft in
der Ulmenallee 27, 80331 München, anwaltlich vertreten. Unser Mandant hat uns
beauftragt, die offene Forderung in Höhe von 12.480,00 EUR aus dem
Dienstleistungsvertrag vom 01.09.2022 geltend zu machen.

Wir fordern Sie auf, den Betrag bis zum 31.03.2024 auf das Anderkonto
IBAN DE89 3704 0044 0532 0130 00 unter Angabe des Aktenzeichens zu überweisen.

Für Rückfragen steht Ihnen unsere Kollegin Sarah Schneider zur Verfügung
(sarah.schneider@wagner-kollegen.example, Telefon 030 7654321). Die Unterlagen
können Sie unter https://portal.wagner-kollegen.example/akten/4O217 einsehen.

Mit freundlichen Grüßen

Laura Wagner
Rechtsanwältin
)";

}  // namespace

// Only the exact text "de" selects German; "DE", "de-AT" or an empty string give English. The view
// refers to static literals, so it stays valid for the whole run.
std::string_view SampleLetter(std::string_view lang) { return lang == "de" ? kGerman : kEnglish; }

}  // namespace devbackend
