/*
 * Checks reserialize_html against exact expected output and against the inline-script list it
 * returns. The first test walks a table of cases, from a full bundler boot page down to single
 * rules such as attribute quoting, void elements, comments, SVG case and raw script text. The
 * second checks which script bodies are collected and in what form. The third checks what is
 * written when input stops inside a tag, a comment or a script.
 */
#include "html_reserializer.h"

#include <gtest/gtest.h>

namespace tavrin::embed {
namespace {

// One table row: name is printed only when a comparison fails, to tell which row broke; input and
// expected are compared on the html field alone.
struct Case {
  const char* name;
  const char* input;
  const char* expected;
};

TEST(ReserializeHtml, NormalisesMarkupAndKeepsMeaning) {
  // Each expected string is the whole output, so the doctype row shows the public identifier gone,
  // the duplicate-attribute row shows the second id dropped, and the line-break row shows both
  // \r\n and a lone \r becoming \n.
  const Case cases[] = {
      {"bundler boot page",
       "<!doctype html>\n<html lang=\"en\">\n  <head>\n    <meta charset=\"UTF-8\" />\n"
       "    <link rel=\"icon\" type=\"image/svg+xml\" href=\"/favicon.svg\" />\n"
       "    <script type=\"module\" crossorigin src=\"/assets/index-AbC_12-x.js\"></script>\n"
       "    <link rel=\"modulepreload\" crossorigin href=\"/assets/chunk-Zz.js\">\n"
       "  </head>\n  <body>\n    <div id=\"root\"></div>\n  </body>\n</html>\n",
       "<!DOCTYPE html>\n<html lang=\"en\">\n  <head>\n    <meta charset=\"UTF-8\">\n"
       "    <link rel=\"icon\" type=\"image/svg+xml\" href=\"/favicon.svg\">\n"
       "    <script type=\"module\" crossorigin=\"\" src=\"/assets/index-AbC_12-x.js\"></script>\n"
       "    <link rel=\"modulepreload\" crossorigin=\"\" href=\"/assets/chunk-Zz.js\">\n"
       "  </head>\n  <body>\n    <div id=\"root\"></div>\n  </body>\n</html>\n"},
      {"doctype identifiers are dropped",
       "<!DocType HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">", "<!DOCTYPE html>"},
      {"names are lower-cased, values double-quoted",
       "<DIV Class=a DATA-X='say \"hi\"' hidden>x</DIV>",
       "<div class=\"a\" data-x=\"say &quot;hi&quot;\" hidden=\"\">x</div>"},
      {"the first of two equal attributes wins", "<p id=one ID=two>", "<p id=\"one\">"},
      {"void elements lose slashes and end tags", "<br/><img src=x /></img><hr>",
       "<br><img src=\"x\"><hr>"},
      {"a self-closing slash on a normal element is ignored", "<div/>x", "<div>x"},
      {"text and character references stay as written", "<p>a &amp; b &copy; 1 < 2 > 0</p>",
       "<p>a &amp; b &copy; 1 < 2 > 0</p>"},
      {"comments", "<!-- note --><!--><!--->", "<!-- note --><!----><!---->"},
      {"bogus comments become comments", "<?xml version=\"1.0\"?><!x>",
       "<!--?xml version=\"1.0\"?--><!--x-->"},
      {"svg keeps its camel case and spells out empty elements",
       "<svg viewBox=\"0 0 1 1\"><clipPath id=\"c\"/><path d=M0 /></svg>",
       "<svg viewBox=\"0 0 1 1\"><clipPath id=\"c\"></clipPath><path d=\"M0\"></path></svg>"},
      {"script and style contents are not markup",
       "<script>if (a < b && c) document.write('</div>')</script><style>a>b{}</style>",
       "<script>if (a < b && c) document.write('</div>')</script><style>a>b{}</style>"},
      {"line breaks are normalised and a byte-order mark dropped", "\xEF\xBB\xBF<p>\r\na\rb</p>",
       "<p>\na\nb</p>"},
  };
  // EXPECT rather than ASSERT, so one run reports every failing row.
  for (const Case& c : cases) {
    EXPECT_EQ(reserialize_html(c.input).html, c.expected) << c.name;
  }
}

TEST(ReserializeHtml, CollectsInlineScriptsOnly) {
  // Of five elements only two count: the src script and the empty one are skipped, and style is
  // never collected. The second body shows the text is taken after line-break normalisation, \r\n
  // becoming \n, and that an end tag with a space before > still closes the element.
  const ReserializedPage page = reserialize_html(
      "<script src=\"/a.js\"></script><script>one()</script><script></script>"
      "<style>p{}</style><SCRIPT type=module>\r\ntwo()</SCRIPT >");
  EXPECT_EQ(page.inline_scripts, (std::vector<std::string>{"one()", "\ntwo()"}));
}

// An open quoted value is closed and the tag completed, and an open comment gets --> appended, but
// an open script is written with no end tag, yet its body is still reported.
TEST(ReserializeHtml, UnterminatedInputEndsCleanly) {
  EXPECT_EQ(reserialize_html("<p class=\"x").html, "<p class=\"x\">");
  EXPECT_EQ(reserialize_html("<!-- open").html, "<!-- open-->");
  EXPECT_EQ(reserialize_html("<script>go(").html, "<script>go(");
  EXPECT_EQ(reserialize_html("<script>go(").inline_scripts, std::vector<std::string>{"go("});
}

}  // namespace
}  // namespace tavrin::embed
