/*
 * Opens a URL or a path through the backend of the registered opener plugin, running the call on
 * the main thread; without that plugin it returns an error.
 */
#include "webframe/opener.h"

namespace webframe {
namespace {

template <typename Open>
Status with_opener(const AppHandle& app, Open open) {
  auto plugin = app.plugin<OpenerPlugin>();
  if (!plugin) return Error("the opener plugin is not registered");
  return TRY(app.on_main([&] { return open(plugin->backend()); }));
}

}  // namespace

Status open_url(const AppHandle& app, std::string_view url) {
  return with_opener(app, [&](OpenerBackend& opener) { return opener.open_url(url); });
}

Status open_path(const AppHandle& app, const std::filesystem::path& path) {
  return with_opener(app, [&](OpenerBackend& opener) { return opener.open_path(path); });
}

}  // namespace webframe
