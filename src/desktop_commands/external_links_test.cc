/*
 * Checks is_approved_external_url against one table of URLs and their expected verdicts. Accepted
 * forms include approved hosts with ports, user information, paths and upper case, and the support
 * mailto with a fragment. Rejected forms include mailto queries, other schemes, look-alike hosts,
 * user-information tricks, blanks, control characters, backslashes, escapes and full-width
 * letters.
 */
#include "desktop_commands/external_links.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// Rows that fail on the host list sit beside rows whose host the standard accepts but that fail on
// blanks, backslashes or how the host is written.
TEST(ExternalLinksTest, OpensOnlyTheApprovedHostsAndSupportAddress) {
  struct Row {
    const char* url;
    bool approved;
  } rows[] = {
      {"https://tavrin.app", true},
      {"https://www.tavrin.app/download?os=linux#latest", true},
      {"https://download.tavrin.app:8443/Tavrin.deb", true},
      {"https://user:pw@tavrin.app/", true},
      {"HTTPS://TAVRIN.APP/Guide", true},  // the parser lower-cases scheme and host
      {"mailto:support@tavrin.app", true},
      {"mailto:support@tavrin.app#top", true},
      {"MAILTO:support@tavrin.app", true},
      {"mailto:support@tavrin.app?subject=Hello", false},
      {"mailto:support@tavrin.app?", false},
      {"mailto:SUPPORT@tavrin.app", false},
      {"mailto:other@tavrin.app", false},
      {"mailto:support%40tavrin.app", false},
      {"http://tavrin.app/", false},
      {"https://tavrin.app.evil.example/", false},
      {"https://evil.example/tavrin.app", false},
      {"https://tavrin.app@evil.example/", false},
      {"https://tavrin.app./", false},
      {"https://approved\\@evil", false},
      {"https://tavrin.app\\@evil.example/", false},  // the standard reads host tavrin.app, others evil.example
      {"https://tavrin.app/ ", false},                // trailing space
      {" https://tavrin.app/", false},
      {"https://tavrin.app/a b", false},
      {"https://tav\trin.app/", false},
      {"https://tavrin.app/\n", false},
      {"https://tavrin.app/\r\nx", false},
      {"https://t%61vrin.app/", false},                   // an escape the standard decodes in the host
      {"https://\xEF\xBD\x94" "avrin.app/", false},       // a full-width letter it maps onto "t"
      {"https:tavrin.app", false},
      {"https:///tavrin.app", false},
      {"javascript:alert(1)", false},
      {"javascript://tavrin.app/%0aalert(1)", false},
      {"file:///etc/passwd", false},
      {"ftp://tavrin.app/", false},
      {"/relative", false},
      {"", false},
  };
  // Each failure prints its URL, so a mismatch names its row.
  for (const Row& row : rows) EXPECT_EQ(is_approved_external_url(row.url), row.approved) << row.url;
}

}  // namespace
}  // namespace tavrin
