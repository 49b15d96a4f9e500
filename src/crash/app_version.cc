/*
 * The first call to set_app_version wins: call_once makes every later call return without touching
 * the stored value. The mutex orders readers against that single write, and g_version_set, not an
 * empty string, tells a stored version from none, so an empty version is stored and returned as
 * empty.
 */
#include "crash/app_version.h"

#include <mutex>

namespace tavrin {
namespace {

std::once_flag g_version_once;
std::string g_version;
bool g_version_set = false;
std::mutex g_version_mutex;

}  // namespace

void set_app_version(std::string version) {
  std::call_once(g_version_once, [&] {
    std::lock_guard lock(g_version_mutex);
    g_version = std::move(version);
    g_version_set = true;
  });
}

std::string app_version() {
  std::lock_guard lock(g_version_mutex);
  return g_version_set ? g_version : "unknown";
}

}  // namespace tavrin
