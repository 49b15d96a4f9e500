// The files the exports write, read as other programs read them: the CSVs by
// a reader set to the delimiter of the export's language (as a spreadsheet
// in that language reads them), the PDFs by poppler's pdftotext.

#include <cairo-pdf.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "core/csv.h"
#include "tests/backend_process.h"
#include "tests/pdf_text.h"

namespace devbackend::testing {
namespace {

// The records of `text` (after a byte-order mark) read with `delimiter`
// alone, strictly: a field is bare or in double quotes with "" for a quote;
// a quote anywhere else fails the test. Values are taken as written (a
// formula guard stays on).
std::vector<std::vector<std::string>> ReadCsv(std::string_view text, char delimiter) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::vector<std::string>> records(1);
  std::string field;
  size_t i = 0;
  const auto end_field = [&] {
    records.back().push_back(std::move(field));
    field.clear();
  };
  while (i < text.size()) {
    if (text[i] == '"') {
      for (++i;; ++i) {
        if (i >= text.size()) {
          ADD_FAILURE() << "unclosed quote";
          return records;
        }
        if (text[i] != '"') {
          field += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          ++i;
          break;
        }
      }
    } else {
      while (i < text.size() && text[i] != delimiter && text[i] != '\r' && text[i] != '\n') {
        if (text[i] == '"') ADD_FAILURE() << "a quote inside a bare field at " << i;
        field += text[i++];
      }
    }
    if (i < text.size() && text[i] == delimiter) {
      end_field();
      ++i;
    } else if (text.substr(i).starts_with("\r\n")) {
      end_field();
      i += 2;
      if (i < text.size()) records.emplace_back();
    } else if (i < text.size()) {
      ADD_FAILURE() << "text after a closing quote at " << i;
      return records;
    }
  }
  return records;
}

// The width in points of `text` in the certificate's value font (Sans,
// 10 pt), as Pango lays it out for a PDF.
double ValueTextWidth(const std::string& text) {
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(nullptr, nullptr, 100, 100);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Sans");
  pango_font_description_set_absolute_size(font, 10 * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  int width = 0, height = 0;
  pango_layout_get_size(layout, &width, &height);
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return static_cast<double>(width) / PANGO_SCALE;
}

class ExportsApiTest : public ::testing::Test {
 protected:
  Json Ok(const Reply& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
  std::string NewProject(const std::string& name) {
    return Ok(backend_.Send("POST", "/api/projects", Json{{"name", name}}))["id"];
  }
  void Anonymized(const std::string& project, const std::string& text) {
    const std::string id = Ok(backend_.Send("POST", "/api/documents/paste",
                                            Json{{"text", text}, {"project_id", project}}))["id"];
    EXPECT_EQ(backend_.PostEmpty("/api/documents/" + id + "/detect").status, 200);
    Ok(backend_.Send("POST", "/api/documents/" + id + "/anonymize", Json::object()));
  }
  std::string Export(const std::string& path) {
    const Reply r = backend_.Get(path);
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    return r.body;
  }

  BackendProcess backend_;
};

TEST_F(ExportsApiTest, CsvsSeparateFieldsAsSpreadsheetsInTheirLanguageDo) {
  Ok(backend_.Send("POST", "/api/rules",
                   Json{{"term", "Weber; Partner, GmbH"},
                        {"kind", "always_flag"},
                        {"pii_type", "ORGANIZATION"}}));
  // A name that is already written behind the apostrophe mark must be
  // guarded again, or a reader would take the mark off.
  const std::string name = "'=Akte; Weber, \"neu\"";
  const std::string project = NewProject(name);
  Anonymized(project, "Weber; Partner, GmbH, Tel. +49 30 1234567");

  struct Case {
    const char* lang;
    char delimiter;
    std::vector<std::string> mapping_header;
    std::string log_first_column;
  };
  const Case cases[] = {
      {"de", ';', {"Platzhalter", "Originaltext", "Typ", "Bezeichnung", "Ersetzt durch"}, "Nr."},
      {"en", ',', {"placeholder", "original_text", "pii_type", "label", "superseded_by"}, "seq"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    const auto mapping = ReadCsv(
        Export("/api/projects/" + project + "/mapping/export?format=csv&lang=" + c.lang),
        c.delimiter);
    ASSERT_EQ(mapping.size(), 3u);
    EXPECT_EQ(mapping[0], c.mapping_header);
    std::map<std::string, std::string> type_of;
    for (size_t row = 1; row < mapping.size(); ++row) {
      ASSERT_EQ(mapping[row].size(), 5u) << row;
      type_of[mapping[row][1]] = mapping[row][2];
    }
    EXPECT_EQ(type_of, (std::map<std::string, std::string>{{"Weber; Partner, GmbH", "ORGANIZATION"},
                                                           {"'+49 30 1234567", "PHONE"}}));

    const auto log = ReadCsv(
        Export("/api/processing-log/export?format=csv&lang=" + std::string(c.lang) +
               "&project_id=" + project),
        c.delimiter);
    ASSERT_GE(log.size(), 5u) << "project, document, detection, anonymization, mapping export";
    EXPECT_EQ(log[0].front(), c.log_first_column);
    for (size_t row = 0; row < log.size(); ++row) {
      ASSERT_EQ(log[row].size(), 10u) << row;
      if (row == 0) continue;
      EXPECT_EQ(log[row][5], "'" + name) << row;
      EXPECT_EQ(UnguardCsvValue(log[row][5]), name) << row;
      EXPECT_TRUE(Json::accept(log[row][8])) << "details stay one field: " << log[row][8];
    }
  }
}

TEST_F(ExportsApiTest, TheCertificatePrintsALongNameWithoutAddedHyphens) {
  std::string umlauts;
  while (umlauts.size() < 240) umlauts += "ÄÖÜäöüß";
  const std::string names[] = {std::string(120, 'X'), umlauts.substr(0, 240)};  // 120 characters
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string project = NewProject(name);
    Anonymized(project, "anna@example.com");
    Ok(backend_.PostEmpty("/api/projects/" + project + "/mapping/destroy"));
    const std::string pdf =
        Export("/api/projects/" + project + "/mapping/destruction-certificate?lang=en");

    // The name breaks over lines of its own; together they are the name.
    // A hyphen Pango adds where it breaks a word is drawn, but pdftotext
    // reads it as part of the broken character, so it shows only in the
    // line's width.
    std::string printed;
    size_t lines = 0;
    for (const PdfWord& word : PdfWords(pdf)) {
      if (word.text.empty() || name.find(word.text) == std::string::npos) continue;
      printed += word.text;
      ++lines;
      EXPECT_NEAR(word.width, ValueTextWidth(word.text), 1.0) << word.text;
    }
    EXPECT_EQ(printed, name);
    EXPECT_GT(lines, 1u) << "the name breaks";
  }
}

TEST_F(ExportsApiTest, TheLogPdfNumbersEveryPageAndKeepsEachEntryOnOne) {
  // Entries of different heights: a long project name wraps its line.
  for (int i = 0; i < 600; ++i) NewProject("Akte " + std::to_string(i) + std::string(i % 97, 'x'));
  // Only these entries: every export adds an entry of its own.
  const std::string query = "/api/processing-log/export?operation=project_created&lang=";
  const auto csv = ReadCsv(Export(query + "en&format=csv"), ',');
  std::map<std::string, std::string> hash_of_seq;
  for (size_t row = 1; row < csv.size(); ++row) hash_of_seq[csv[row][0]] = csv[row][9];
  ASSERT_EQ(hash_of_seq.size(), 600u);

  struct Case {
    const char* lang;
    std::string title;
    std::string page_label;  // with {n} and {m}
  };
  const Case cases[] = {{"en", "Processing log", "Page {n} of {m}"},
                        {"de", "Verarbeitungsprotokoll", "Seite {n} von {m}"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    const std::vector<std::string> pages =
        PdfPageTexts(Export(query + c.lang + "&format=pdf"));
    ASSERT_GT(pages.size(), 10u);
    const std::regex header(R"(^#(\d+) )"), hash("^[0-9a-f]{64}$");
    std::map<std::string, size_t> page_of_seq;
    std::set<std::string> hashes_seen;
    for (size_t n = 1; n <= pages.size(); ++n) {
      const std::string& page = pages[n - 1];
      std::string label = std::regex_replace(c.page_label, std::regex("\\{n\\}"), std::to_string(n));
      label = std::regex_replace(label, std::regex("\\{m\\}"), std::to_string(pages.size()));
      EXPECT_NE(page.find(label), std::string::npos) << label << " in\n" << page;
      EXPECT_NE(page.find(c.title), std::string::npos) << "page " << n;

      std::set<std::string> hashes_here;
      std::istringstream lines(page);
      std::vector<std::string> seqs_here;
      for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, header)) seqs_here.push_back(m[1]);
        if (std::regex_match(line, hash)) hashes_here.insert(line);
      }
      for (const std::string& seq : seqs_here) {
        EXPECT_TRUE(page_of_seq.emplace(seq, n).second) << "#" << seq << " twice";
        EXPECT_TRUE(hashes_here.contains(hash_of_seq[seq]))
            << "#" << seq << " is parted from its hash at the end of page " << n;
      }
      hashes_seen.insert(hashes_here.begin(), hashes_here.end());
    }
    EXPECT_EQ(page_of_seq.size(), hash_of_seq.size());
    EXPECT_EQ(hashes_seen.size(), hash_of_seq.size());
  }
}

}  // namespace
}  // namespace devbackend::testing
