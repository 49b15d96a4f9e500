/*
 * Searches the X server's windows by title. Each call opens its own display connection and walks
 * the whole tree below the root depth-first, comparing every window's title. window_viewable
 * reports whether any match is mapped and viewable. close_windows sends WM_DELETE_WINDOW to each
 * match and returns how many it sent to.
 */
#include "x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <memory>

namespace tavrin::testing {
namespace {

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

// The deleter closes the display on every return; the pointer is null when no display can be
// opened.
DisplayPtr open_display() { return DisplayPtr(XOpenDisplay(nullptr), XCloseDisplay); }

// The window's title: _NET_WM_NAME (UTF-8) when set, else WM_NAME.
std::string title_of(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // The offset and length are in 32-bit units; the count that comes back is in bytes for an 8-bit
  // UTF-8 string.
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    std::string title(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    std::string title(name);
    XFree(name);
    return title;
  }
  return {};
}

// Visits every descendant of parent before the parent's next sibling, excluding parent itself; a
// failed query skips that subtree.
void each_window(Display* display, Window parent, const std::function<void(Window)>& visit) {
  Window root, up, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    visit(children[i]);
    each_window(display, children[i], visit);
  }
  if (children) XFree(children);
}

}  // namespace

bool window_viewable(const std::string& title) {
  auto display = open_display();
  if (!display) return false;
  bool viewable = false;
  each_window(display.get(), DefaultRootWindow(display.get()), [&](Window window) {
    if (title_of(display.get(), window) != title) return;
    XWindowAttributes attributes;
    // IsViewable needs the window and all its ancestors mapped; any one matching window is enough.
    if (XGetWindowAttributes(display.get(), window, &attributes) && attributes.map_state == IsViewable)
      viewable = true;
  });
  return viewable;
}

int close_windows(const std::string& title) {
  auto display = open_display();
  if (!display) return 0;
  Atom protocols = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  Atom delete_window = XInternAtom(display.get(), "WM_DELETE_WINDOW", False);
  int closed = 0;
  each_window(display.get(), DefaultRootWindow(display.get()), [&](Window window) {
    if (title_of(display.get(), window) != title) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    // A WM_PROTOCOLS message carries the protocol atom in its first slot and a timestamp in its
    // second.
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask the event goes to the client that created the window.
    XSendEvent(display.get(), window, False, NoEventMask, &event);
    ++closed;
  });
  XFlush(display.get());
  // The count is of messages sent, not of windows that actually closed.
  return closed;
}

}  // namespace tavrin::testing
