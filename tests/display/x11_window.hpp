#pragma once

// What the X server knows of a window, read with Xlib in a file of its own
// (Xlib's macros clash with GoogleTest).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace velmora::testkit {

struct X11WindowFacts {
  std::string title;
  int min_width = 0;
  int min_height = 0;
  int width = 0;
  int height = 0;
  int x = 0;  // on the root window
  int y = 0;
};

std::optional<X11WindowFacts> query_x11_window(std::uint64_t xid);

// The screen's size (the root window's); nothing without a display.
std::optional<std::pair<int, int>> x11_screen_size();

// A window's place, whole on the screen: what a person can reach of it.
bool x11_window_on_screen(const X11WindowFacts& facts);

// Resizes a top-level window as a person dragging its corner would (the
// test display has no window manager to ask); false without a display.
bool resize_x11_window(std::uint64_t xid, int width, int height);

// Moves and resizes it at once, as a person placing it would.
bool move_resize_x11_window(std::uint64_t xid, int x, int y, int width, int height);

// A small window of the test's own that holds the keyboard, as the browser
// holds it after the user's click there. Unmapped and closed when
// destroyed.
class X11KeyboardHolder {
 public:
  X11KeyboardHolder();
  ~X11KeyboardHolder();
  X11KeyboardHolder(const X11KeyboardHolder&) = delete;
  X11KeyboardHolder& operator=(const X11KeyboardHolder&) = delete;

  // The keyboard's focus is on this window.
  bool holds() const;

 private:
  void* display_ = nullptr;
  std::uint64_t window_ = 0;
};

// The keyboard's focus is on `xid` or on a window inside it.
bool x11_focus_within(std::uint64_t xid);

}  // namespace velmora::testkit
