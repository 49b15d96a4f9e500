/*
 * Keeps a mutex-guarded set of absolute paths that have been granted, adds each path dropped onto
 * a window to it, and offers app-level helpers that reach the plugin through the AppHandle. A path
 * counts as allowed only on exact match, so granting a directory does not grant the files inside
 * it.
 */
#include "webframe/fs_scope.h"

namespace webframe {

Status FsScopePlugin::allow_file(const std::filesystem::path& path) {
  if (!path.is_absolute()) return Error("only absolute paths can be granted: " + path.string());
  std::lock_guard lock(mutex_);
  allowed_.insert(path);
  return {};
}

bool FsScopePlugin::is_allowed(const std::filesystem::path& path) const {
  std::lock_guard lock(mutex_);
  return allowed_.contains(path);
}

void FsScopePlugin::on_files_dropped(const AppHandle&, std::string_view,
                                     const std::vector<std::filesystem::path>& paths) {
  // allow_file refuses relative paths, and that error is discarded here.
  for (const auto& path : paths) (void)allow_file(path);
}

std::shared_ptr<FsScopePlugin> fs_scope_plugin() { return std::make_shared<FsScopePlugin>(); }

Status allow_file(const AppHandle& app, const std::filesystem::path& path) {
  auto scope = app.plugin<FsScopePlugin>();
  if (!scope) return Error("the file-system scope plugin is not registered");
  return scope->allow_file(path);
}

bool is_path_allowed(const AppHandle& app, const std::filesystem::path& path) {
  auto scope = app.plugin<FsScopePlugin>();
  return scope && scope->is_allowed(path);
}

}  // namespace webframe
