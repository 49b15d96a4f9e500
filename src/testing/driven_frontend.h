// A copy of the built frontend, in a temporary folder of its own, whose page
// also loads a driver script: for a whole host whose stand-in backend serves
// it (HostSandboxOptions::backend_pages), so the script works the real
// application as a user would.
//
//   DrivenFrontend pages("settings", TAVRIN_FRONTEND_DIST, SETTINGS_DRIVER_SCRIPT);
//   HostSandbox sandbox("settings", {.host = ..., .backend = ..., .backend_pages = pages.folder()});
#pragma once

#include <filesystem>
#include <string>

namespace tavrin::testing {

class DrivenFrontend {
 public:
  // Copies `frontend_dist` to <tmp>/tavrin-frontend-<name>-<pid>/ with
  // `driver` beside index.html, which loads it as a module.
  DrivenFrontend(const std::string& name, const std::filesystem::path& frontend_dist,
                 const std::filesystem::path& driver);
  // Removes the folder.
  ~DrivenFrontend();
  DrivenFrontend(const DrivenFrontend&) = delete;
  DrivenFrontend& operator=(const DrivenFrontend&) = delete;

  // The folder served; files a test places here are served beside the page.
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

}  // namespace tavrin::testing
