/*
 * Routes the three termination signals through GLib's Unix signal sources into one shared Watch,
 * so the callback fires only once; each Source holds a reference to the Watch and is deleted by
 * the destroy notify when its source goes.
 */
#include "termination_signals.h"

#include <glib-unix.h>
#include <signal.h>

#include <memory>
#include <vector>

namespace webframe::gtk {
namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

struct Watch {
  std::function<void(int)> on_signal;
  std::vector<guint> sources;
  bool fired = false;
};

struct Source {
  std::shared_ptr<Watch> watch;
  int signal;
};

gboolean deliver(gpointer data) {
  auto* source = static_cast<Source*>(data);
  // Once fired, further dispatches do nothing, so on_signal runs at most once.
  if (source->watch->fired) return G_SOURCE_REMOVE;
  Watch& watch = *source->watch;
  watch.fired = true;
  // Restoring before the callback means a signal arriving while on_signal runs takes its default
  // action.
  restore_termination_signals();
  // The other sources go too, so nothing of the watch stays behind.
  for (guint id : watch.sources)
    if (id != g_source_get_id(g_main_current_source())) g_source_remove(id);
  // The current Source, which holds the Watch, is freed only after this returns G_SOURCE_REMOVE.
  watch.on_signal(source->signal);
  return G_SOURCE_REMOVE;
}

}  // namespace

void watch_termination_signals(std::function<void(int signal)> on_signal) {
  auto watch = std::make_shared<Watch>();
  watch->on_signal = std::move(on_signal);
  for (int signal : kTerminationSignals)
    watch->sources.push_back(g_unix_signal_add_full(G_PRIORITY_HIGH, signal, deliver, new Source{watch, signal},
                           +[](gpointer data) { delete static_cast<Source*>(data); }));
}

void restore_termination_signals() {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int signal : kTerminationSignals) ::sigaction(signal, &default_action, nullptr);
}

}  // namespace webframe::gtk
