/*
 * Sends one window a WM_PROTOCOLS message over a short-lived X connection of its own. True means
 * the message went out, not that the window has closed.
 */
#include "tests/display/x11_close.hpp"

#include <X11/Xlib.h>

namespace velmora::testkit {

bool x11_request_close(std::uint64_t xid) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(xid);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  // Format 32 means the data is read as longs, hence data.l.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, static_cast<Window>(xid), False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

}  // namespace velmora::testkit
