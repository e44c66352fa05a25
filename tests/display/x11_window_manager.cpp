#include "tests/display/x11_window_manager.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <mutex>

namespace velmora::testkit {
namespace {

int (*default_x_error_handler)(Display*, XErrorEvent*) = nullptr;

// A window listed a moment ago may be gone once it is asked about (a
// tooltip that closed in between): Xlib's default handler then ends the
// whole test process. Such a window is simply not shown; other errors go
// to the default handler as before.
int ignore_vanished_windows(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
  return default_x_error_handler(display, error);
}

}  // namespace

bool x11_request_close(std::uint64_t xid) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = xid;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(display, xid, False, NoEventMask, &event) != 0;
  XSync(display, False);
  XCloseDisplay(display);
  return sent;
}

std::vector<X11Rect> x11_shown_popups() {
  static std::once_flag handler_set;
  std::call_once(handler_set,
                 [] { default_x_error_handler = XSetErrorHandler(ignore_vanished_windows); });
  std::vector<X11Rect> popups;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return popups;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
          attributes.override_redirect && attributes.map_state == IsViewable) {
        popups.push_back({attributes.x, attributes.y, attributes.width, attributes.height});
      }
    }
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(display);
  return popups;
}

X11IconifyServant::X11IconifyServant() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  // Requests to the window manager go to the root window with the
  // substructure masks; listening for one of them is enough to see them,
  // without taking over the mapping of windows.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  thread_ = std::thread([this, display] { run(display); });
}

X11IconifyServant::~X11IconifyServant() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void X11IconifyServant::run(void* opaque) {
  auto* display = static_cast<Display*>(opaque);
  const Atom change_state = XInternAtom(display, "WM_CHANGE_STATE", False);
  const Atom wm_state = XInternAtom(display, "WM_STATE", False);
  pollfd watched{ConnectionNumber(display), POLLIN, 0};
  while (!stop_) {
    if (XPending(display) == 0) {
      ::poll(&watched, 1, 50);
      continue;
    }
    XEvent event{};
    XNextEvent(display, &event);
    if (event.type != ClientMessage || event.xclient.message_type != change_state ||
        event.xclient.data.l[0] != IconicState) {
      continue;
    }
    const Window window = event.xclient.window;
    // ICCCM: the manager unmaps the window and records it as iconic.
    const long state[2] = {IconicState, 0};
    XChangeProperty(display, window, wm_state, wm_state, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(state), 2);
    XUnmapWindow(display, window);
    XSync(display, False);
    ++iconified_;
  }
  XCloseDisplay(display);
}

}  // namespace velmora::testkit
