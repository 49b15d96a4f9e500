// WebKit itself, without our bridge, in the window the framework opened: the
// references that the bridge benchmarks measure the bridge against. Only
// benchmarks reach past the framework like this. Main thread only.
#pragma once

#include <webkit2/webkit2.h>

namespace tavrin::bench {

// The web view of the visible top-level window titled `title`, or null.
WebKitWebView* find_web_view(const char* title);

}  // namespace tavrin::bench
