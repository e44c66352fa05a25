/*
 * Reads and changes windows from outside the program, by asking the X server and not the toolkit.
 * Each free function opens and closes its own connection; only the keyboard holder keeps one,
 * because its window lives no longer than that. The resizing calls return once the server has
 * processed the request, which the program may still have to react to, so callers poll
 * query_x11_window for the result.
 */
#include "tests/display/x11_window.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velmora::testkit {

std::optional<X11WindowFacts> query_x11_window(std::uint64_t xid) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  const Window window = xid;
  X11WindowFacts facts;
  char* name = nullptr;
  // Xlib allocates the name, so it is copied into the facts and then freed.
  if (XFetchName(display, window, &name) != 0 && name != nullptr) {
    facts.title = name;
    XFree(name);
  }
  XSizeHints hints{};
  long supplied = 0;
  // The flag tells whether the window set a minimum at all; without it the facts keep their
  // initial values.
  if (XGetWMNormalHints(display, window, &hints, &supplied) != 0 && (hints.flags & PMinSize)) {
    facts.min_width = hints.min_width;
    facts.min_height = hints.min_height;
  }
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) != 0) {
    facts.width = attributes.width;
    facts.height = attributes.height;
    Window child = 0;
    // The attributes' own x and y are relative to the parent window. Translating the window's
    // corner 0, 0 to the root gives its place on the screen.
    XTranslateCoordinates(display, window, attributes.root, 0, 0, &facts.x, &facts.y, &child);
  }
  XCloseDisplay(display);
  return facts;
}

std::optional<std::pair<int, int>> x11_screen_size() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  const Screen* screen = DefaultScreenOfDisplay(display);
  // Copied before the close, since the Screen belongs to the connection.
  const std::pair<int, int> size{WidthOfScreen(screen), HeightOfScreen(screen)};
  XCloseDisplay(display);
  return size;
}

bool x11_window_on_screen(const X11WindowFacts& facts) {
  const auto screen = x11_screen_size();
  // Touching the edge still counts as on the screen: 180 + 1100 = 1280 passes, 181 + 1100 does
  // not. A display that cannot be opened gives false.
  return screen && facts.x >= 0 && facts.y >= 0 && facts.x + facts.width <= screen->first &&
         facts.y + facts.height <= screen->second;
}

bool resize_x11_window(std::uint64_t xid, int width, int height) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  // Width and height must be positive: X refuses zero, and a negative int would become a huge
  // unsigned value.
  XResizeWindow(display, static_cast<Window>(xid), static_cast<unsigned>(width),
                static_cast<unsigned>(height));
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

bool move_resize_x11_window(std::uint64_t xid, int x, int y, int width, int height) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XMoveResizeWindow(display, static_cast<Window>(xid), x, y, static_cast<unsigned>(width),
                    static_cast<unsigned>(height));
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

X11KeyboardHolder::X11KeyboardHolder() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  // Stays null when the display cannot be opened, which the destructor and holds() both check.
  display_ = display;
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0,
                                            WhitePixel(display, DefaultScreen(display)));
  window_ = window;
  XMapRaised(display, window);
  // The display has no window manager: the window takes the keyboard itself.
  XSync(display, False);
  // X refuses the focus to a window that is not viewable, so mapping has to come first.
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
}

X11KeyboardHolder::~X11KeyboardHolder() {
  auto* display = static_cast<Display*>(display_);
  if (display == nullptr) return;
  XDestroyWindow(display, static_cast<Window>(window_));
  XCloseDisplay(display);
}

bool X11KeyboardHolder::holds() const {
  // Asks over a fresh connection, so it reports the server's present focus, which another window
  // may have taken since.
  return display_ != nullptr && x11_focus_within(window_);
}

bool x11_focus_within(std::uint64_t xid) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  Window focus = 0;
  int revert = 0;
  // The answer may also be no window (0) or PointerRoot; neither has a tree to climb, so the loop
  // is skipped and the result is false.
  XGetInputFocus(display, &focus, &revert);
  const Window root = DefaultRootWindow(display);
  bool within = false;
  // Up the tree from the focused window: a toplevel may pass the focus to
  // a window inside it.
  while (focus != 0 && focus != PointerRoot && focus != root) {
    if (focus == static_cast<Window>(xid)) {
      within = true;
      break;
    }
    Window parent = 0;
    Window found_root = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // Only the parent is wanted, but Xlib allocates the child list as well and it has to be freed.
    // A failed query ends the climb with false.
    if (XQueryTree(display, focus, &found_root, &parent, &children, &count) == 0) break;
    if (children != nullptr) XFree(children);
    focus = parent;
  }
  XCloseDisplay(display);
  return within;
}

}  // namespace velmora::testkit
