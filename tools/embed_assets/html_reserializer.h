// Parses an HTML page and writes it out again in the normalised form that
// HTML serialisation gives: an upper-case document-type declaration, lower-case
// tag and attribute names, every attribute value in double quotes (a bare
// attribute becomes name=""), no end tags for void elements and no
// self-closing slashes.
//
// It is a tokenizer, not a full tree builder: it inserts no implied
// html/head/body elements and moves no text between them, and it keeps text,
// character references and the contents of script, style and similar
// elements exactly as written. The output therefore means exactly what the
// input meant; for the bundler's pages, which spell out their structure, it is
// what a tree-building serialiser writes apart from the placement of the
// white space after </body>.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin::embed {

struct ReserializedPage {
  std::string html;
  // The text of every inline script element (no src attribute, non-empty), in
  // document order, exactly as the browser sees it, for hashing into the
  // page's content-security policy.
  std::vector<std::string> inline_scripts;
};

ReserializedPage reserialize_html(std::string_view source);

}  // namespace tavrin::embed
