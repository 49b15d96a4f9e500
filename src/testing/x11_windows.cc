/*
 * Wraps one Xlib connection for window tests. It finds a host's top-level window by title and
 * _NET_WM_PID, sends that window a close request or a fake key press, and moves or checks keyboard
 * focus. connect() installs a process-wide handler that ignores X errors before opening the
 * display. The class keeps the display as void* and dpy() casts it back.
 */
#include "testing/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <thread>

namespace tavrin::testing {
namespace {

Display* dpy(void* display) { return static_cast<Display*>(display); }

std::string window_title(Display* display, Window window) {
  char* name = nullptr;
  // XFetchName can succeed with no name set, so both the status and the pointer are checked; an
  // unnamed window gives an empty title.
  if (XFetchName(display, window, &name) && name) {
    std::string title(name);
    XFree(name);
    return title;
  }
  return {};
}

// The _NET_WM_PID the toolkit sets on its top-level windows; 0 when absent.
long window_pid(Display* display, Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      data) {
    // Xlib hands format-32 data back as longs, so one long is read; any other type, format or
    // count leaves pid 0.
    if (type == XA_CARDINAL && format == 32 && count == 1) pid = *reinterpret_cast<long*>(data);
    XFree(data);
  }
  return pid;
}

// Windows of other processes come and go while they are looked at; a request
// about one that is gone fails, which only means it is not the one sought.
// (Xlib's default handler would end the test program.)
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

std::unique_ptr<X11Windows> X11Windows::connect() {
  XSetErrorHandler(ignore_x_error);
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  return std::unique_ptr<X11Windows>(new X11Windows(display));
}

X11Windows::X11Windows(void* display) : display_(display) {}
X11Windows::~X11Windows() {
  if (own_window_) XDestroyWindow(dpy(display_), own_window_);
  XCloseDisplay(dpy(display_));
}

unsigned long X11Windows::find_window(const std::string& title, long pid) {
  Display* display = dpy(display_);
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  unsigned long found = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  // Only direct children of the root are examined, and the loop stops at the first that is
  // viewable and matches both pid and title.
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
        window_pid(display, children[i]) == pid && window_title(display, children[i]) == title)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

unsigned long X11Windows::wait_for_window(const std::string& title, long pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (unsigned long window = find_window(title, pid)) return window;
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void X11Windows::request_close(unsigned long window) {
  Display* display = dpy(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // The WM_DELETE_WINDOW atom goes in data.l[0] under the WM_PROTOCOLS type. With an empty event
  // mask, the event goes to the client that created the window.
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  // Xlib buffers requests; the flush sends the event before returning.
  XFlush(display);
}

void X11Windows::press_key(unsigned long window, const std::string& key) {
  Display* display = dpy(display_);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key.c_str()));
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  // XSync waits until the server has processed the focus change and both key events.
  XSync(display, False);
}

void X11Windows::focus_own_window() {
  Display* display = dpy(display_);
  if (!own_window_) {
    own_window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
    XSelectInput(display, own_window_, StructureNotifyMask);
    XMapWindow(display, own_window_);
    // Focus can only be set on a viewable window, so this blocks until the window's MapNotify
    // arrives and drops other events along the way.
    for (XEvent event;;) {
      XNextEvent(display, &event);
      if (event.type == MapNotify && event.xmap.window == own_window_) break;
    }
  }
  XSetInputFocus(display, own_window_, RevertToParent, CurrentTime);
  XSync(display, False);
}

bool X11Windows::has_focus(unsigned long window) {
  Display* display = dpy(display_);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  Window root = DefaultRootWindow(display);
  // The focus may sit on a child of the top-level window.
  while (focus && focus != PointerRoot && focus != root) {
    if (focus == window) return true;
    Window parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, focus, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    focus = parent;
  }
  return false;
}

}  // namespace tavrin::testing
