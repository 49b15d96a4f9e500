// The file-system scope: the set of single files the application may read on
// the page's behalf. It starts empty and only grows: a file is granted when
// the user chose it in a dialog (the application grants it) or dropped it on
// a window (the plugin grants it by itself). Grants are exact paths, never a
// folder or a pattern, and last until the process ends.
//
//   builder.plugin(webframe::fs_scope_plugin());
//   webframe::allow_file(app, "/home/u/report.pdf");
//   webframe::is_path_allowed(app, "/home/u/report.pdf");   // true
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "webframe/app_handle.h"
#include "webframe/plugin.h"
#include "webframe/status.h"

namespace webframe {

// Thread-safe.
class FsScopePlugin : public Plugin {
 public:
  std::string_view name() const override { return "fs"; }

  // Grants exactly `path`, which must be absolute. Paths are compared as
  // given, component by component ("/a//b" is "/a/b"; "/a/./b" and
  // "/x/../a/b" are other paths): nothing is resolved, so a grant never covers
  // a path that merely leads to the same place.
  Status allow_file(const std::filesystem::path& path);
  bool is_allowed(const std::filesystem::path& path) const;

  // Dropped files are granted as chosen ones are.
  void on_files_dropped(const AppHandle&, std::string_view window_label,
                        const std::vector<std::filesystem::path>& paths) override;

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> allowed_;  // guarded by mutex_
};

std::shared_ptr<FsScopePlugin> fs_scope_plugin();

// Through the application's plugin. `allow_file` fails when none is
// registered; `is_path_allowed` then answers false.
Status allow_file(const AppHandle& app, const std::filesystem::path& path);
bool is_path_allowed(const AppHandle& app, const std::filesystem::path& path);

}  // namespace webframe
