#pragma once

// Real key presses and pointer clicks on the test's X server (XTest), as a
// user's: GTK and the web view receive them as trusted input, so page
// shortcuts, focus and default actions behave as they do for people.
// A file of its own: Xlib's macros clash with GoogleTest.

#include <cstdint>
#include <string>

namespace velmora::testkit {

// Gives the window the keyboard focus (there is no window manager on the
// test display to do it).
void x11_focus(std::uint64_t xid);

// One chord: "ctrl+n", "ctrl+shift+i", "Return", "Escape", "Tab",
// "shift+Tab", "ctrl+comma", "Delete". Names after the modifiers are X key
// names or one printable character.
bool x11_key(const std::string& chord);

// Types ASCII text key by key (shift where the layout needs it).
bool x11_type(const std::string& text);

// Moves the pointer to (x, y) in the window's coordinates and clicks
// `button` (1 left, 2 middle, 3 right).
void x11_click(std::uint64_t xid, int x, int y, unsigned button = 1);

// Moves the pointer to (x, y) in the window's coordinates, clicking nothing.
void x11_move(std::uint64_t xid, int x, int y);

// Moves the pointer to the screen's corner, off the window, so no hover
// state or tooltip is left behind in a screenshot.
void x11_park_pointer();

}  // namespace velmora::testkit
