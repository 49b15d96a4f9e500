// The addresses `open_external_url` may open: the product's web site over
// https and its support address as a mailto link, nothing else.
#pragma once

#include <string_view>

namespace tavrin {

// The allow-list.
inline constexpr std::string_view kApprovedHosts[] = {"tavrin.app", "www.tavrin.app", "download.tavrin.app"};
inline constexpr std::string_view kSupportAddress = "support@tavrin.app";

// True when `text` may be handed to the system's link handler as it stands.
//
// The decision is made on the URL standard's reading of `text` (the one the
// page and the browser share): https to an approved host (any port, user,
// path, query or fragment), or mailto to the support address, byte for byte,
// without a query. Because the text goes to the handler unchanged and other
// programs read URLs by other rules, the text must also read the same to
// them: no control characters, blanks or backslashes anywhere (the standard
// drops or rewrites those), and the https host written out as approved (no
// escapes or look-alike characters the standard would map onto it; letter
// case aside).
bool is_approved_external_url(std::string_view text);

}  // namespace tavrin
