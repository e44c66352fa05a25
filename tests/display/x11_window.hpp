#pragma once

// What the X server knows of a window, read with Xlib in a file of its own
// (Xlib's macros clash with GoogleTest).

#include <cstdint>
#include <optional>
#include <string>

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

// Resizes a top-level window as a person dragging its corner would (the
// test display has no window manager to ask); false without a display.
bool resize_x11_window(std::uint64_t xid, int width, int height);

// Moves and resizes it at once, as a person placing it would.
bool move_resize_x11_window(std::uint64_t xid, int x, int y, int width, int height);

}  // namespace velmora::testkit
