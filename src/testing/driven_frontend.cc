/*
 * Makes a private copy of the built frontend in a folder named by test name and process id, copies
 * the driver script beside index.html, and inserts a module script tag for it just before </head>;
 * the destructor deletes the folder.
 */
#include "testing/driven_frontend.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tavrin::testing {

namespace fs = std::filesystem;

DrivenFrontend::DrivenFrontend(const std::string& name, const fs::path& frontend_dist, const fs::path& driver)
    : folder_(fs::temp_directory_path() / ("tavrin-frontend-" + name + "-" + std::to_string(::getpid()))) {
  // Clears a folder left by an earlier run, since copying onto existing files throws.
  fs::remove_all(folder_);
  fs::copy(frontend_dist, folder_, fs::copy_options::recursive);
  const std::string script = driver.filename().string();
  fs::copy_file(driver, folder_ / script);
  std::ifstream in(folder_ / "index.html");
  std::string page((std::istreambuf_iterator<char>(in)), {});
  in.close();
  const size_t head_end = page.find("</head>");
  if (head_end == std::string::npos) throw std::runtime_error("no </head> in " + (folder_ / "index.html").string());
  page.insert(head_end, "<script type=\"module\" src=\"/" + script + "\"></script>");
  std::ofstream(folder_ / "index.html", std::ios::trunc) << page;
}

DrivenFrontend::~DrivenFrontend() {
  std::error_code ignored;
  // The error code keeps a failed removal from throwing out of the destructor.
  fs::remove_all(folder_, ignored);
}

}  // namespace tavrin::testing
