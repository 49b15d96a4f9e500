// The test host programs (test_host_main.cc): the real start-up over one set
// of pages from test_host_pages/, served at the asset origin by the host and
// at the backend's origin by the stand-in. A test that uses them is built
// with TAVRIN_TEST_HOST_<PAGES>, TAVRIN_TEST_BACKEND and TAVRIN_TEST_PAGES.
#pragma once

#include <string>

#include "testing/whole_host.h"

namespace tavrin::testing {

enum class TestPages {
  Booting,  // signal boot, as the frontend does
  Silent,   // never signal boot; try to leave the host's origins
  // Signal boot; at the backend's origin switch the assistant integration on
  // and report open-document events. Its host reads the stored setting.
  Integration,
};

inline HostSandboxOptions test_host(TestPages pages) {
  const char* host = pages == TestPages::Booting ? TAVRIN_TEST_HOST_BOOTING
                     : pages == TestPages::Silent ? TAVRIN_TEST_HOST_SILENT
                                                  : TAVRIN_TEST_HOST_INTEGRATION;
  const char* name = pages == TestPages::Booting ? "booting" : pages == TestPages::Silent ? "silent" : "integration";
  return {.host = host, .backend = TAVRIN_TEST_BACKEND, .backend_pages = std::string(TAVRIN_TEST_PAGES) + "/" + name};
}

}  // namespace tavrin::testing
