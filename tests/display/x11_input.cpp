/*
 * Turns chords, text and pointer positions into XTest events. Each public function opens its own X
 * connection, held by a handle that closes it on every return, and syncs before it ends so that
 * the server has processed the events. Chords and text both go through press, which maps symbols
 * to the keys of the current layout. Key events carry no window: they go wherever the keyboard
 * focus is, so x11_focus comes before x11_key or x11_type when a certain window is meant.
 */
#include "tests/display/x11_input.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>
#include <sstream>
#include <vector>

namespace velmora::testkit {
namespace {

// unique_ptr calls a deleter only for a non-null pointer, so a failed open is never closed.
struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, CloseDisplay>;

DisplayHandle open_display() {
  return DisplayHandle(XOpenDisplay(nullptr));
}

KeySym keysym_of(const std::string& name) {
  // The cast keeps a char above 127 from turning negative and becoming a huge KeySym.
  if (name.size() == 1) return static_cast<unsigned char>(name[0]);  // Latin-1 = ASCII
  // X key names are case-sensitive and differ from everyday ones: "enter" has to become "Return".
  static const std::pair<const char*, const char*> aliases[] = {
      {"enter", "Return"}, {"esc", "Escape"}, {"comma", "comma"}, {"space", "space"}};
  for (const auto& [alias, real] : aliases) {
    if (name == alias) return XStringToKeysym(real);
  }
  // An unknown name gives NoSymbol, which x11_key turns into false.
  return XStringToKeysym(name.c_str());
}

KeySym modifier_of(const std::string& name) {
  if (name == "ctrl" || name == "control") return XK_Control_L;
  if (name == "shift") return XK_Shift_L;
  if (name == "alt") return XK_Alt_L;
  if (name == "super" || name == "meta") return XK_Super_L;
  return NoSymbol;
}

// Presses the modifiers, taps the key (with shift when the layout puts its
// symbol on the shifted level) and releases all in reverse order.
bool press(Display* display, const std::vector<KeySym>& modifiers, KeySym key) {
  // 0 means that no key of the layout carries the symbol; nothing has been pressed yet at this
  // point.
  const KeyCode code = XKeysymToKeycode(display, key);
  if (code == 0) return false;
  std::vector<KeyCode> held;
  for (const KeySym modifier : modifiers) held.push_back(XKeysymToKeycode(display, modifier));
  // Level 0 is the plain key, level 1 the shifted one. On a US layout "!" sits on level 1 of the 1
  // key, so Shift is added; "i" is on level 0 and needs none.
  if (XkbKeycodeToKeysym(display, code, 0, 0) != key &&
      XkbKeycodeToKeysym(display, code, 0, 1) == key) {
    held.push_back(XKeysymToKeycode(display, XK_Shift_L));
  }
  for (const KeyCode modifier : held) XTestFakeKeyEvent(display, modifier, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  // For ctrl+shift+i the releases run i, Shift, Ctrl. A modifier left down would alter every later
  // key, since the server keeps key state beyond this connection.
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    XTestFakeKeyEvent(display, *it, False, CurrentTime);
  }
  XSync(display, False);
  return true;
}

// The pointer to (x, y) of the window `xid`.
void fake_motion(Display* display, std::uint64_t xid, int x, int y) {
  int root_x = 0;
  int root_y = 0;
  Window child = 0;
  // XTest moves the pointer in root coordinates, so the window's own position has to be added
  // first.
  XTranslateCoordinates(display, xid, DefaultRootWindow(display), x, y, &root_x, &root_y, &child);
  XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
}

}  // namespace

void x11_focus(std::uint64_t xid) {
  const auto display = open_display();
  if (!display) return;
  XRaiseWindow(display.get(), xid);
  // The window must be viewable by now: X answers a focus request for an unmapped one with an
  // error.
  XSetInputFocus(display.get(), xid, RevertToParent, CurrentTime);
  XSync(display.get(), False);
}

bool x11_key(const std::string& chord) {
  const auto display = open_display();
  if (!display) return false;
  std::vector<std::string> parts;
  std::stringstream stream(chord);
  // Splits at every plus, so the plus key itself has to be given by its X name, "plus".
  for (std::string part; std::getline(stream, part, '+');) parts.push_back(part);
  if (parts.empty()) return false;
  std::vector<KeySym> modifiers;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const KeySym modifier = modifier_of(parts[i]);
    // The chord is refused as a whole before any key goes down.
    if (modifier == NoSymbol) return false;
    modifiers.push_back(modifier);
  }
  const KeySym key = keysym_of(parts.back());
  return key != NoSymbol && press(display.get(), modifiers, key);
}

bool x11_type(const std::string& text) {
  const auto display = open_display();
  if (!display) return false;
  for (const char c : text) {
    // Stops at the first character without a key; those before it have already been typed.
    if (!press(display.get(), {}, static_cast<unsigned char>(c))) return false;
  }
  return true;
}

void x11_move(std::uint64_t xid, int x, int y) {
  const auto display = open_display();
  if (!display) return;
  fake_motion(display.get(), xid, x, y);
  XSync(display.get(), False);
}

void x11_click(std::uint64_t xid, int x, int y, unsigned button) {
  const auto display = open_display();
  if (!display) return;
  fake_motion(display.get(), xid, x, y);
  // Press and release follow the motion on the same connection, so the server handles them in that
  // order, at the new position.
  XTestFakeButtonEvent(display.get(), button, True, CurrentTime);
  XTestFakeButtonEvent(display.get(), button, False, CurrentTime);
  XSync(display.get(), False);
}

void x11_park_pointer() {
  const auto display = open_display();
  if (!display) return;
  const Screen* screen = DefaultScreenOfDisplay(display.get());
  // Coordinates start at 0, so the last pixel of a 1280x800 screen is 1279, 799.
  XTestFakeMotionEvent(display.get(), -1, WidthOfScreen(screen) - 1, HeightOfScreen(screen) - 1,
                       CurrentTime);
  XSync(display.get(), False);
}

}  // namespace velmora::testkit
