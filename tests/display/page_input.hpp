#pragma once

// A user's input aimed at the page of the real program: a click on an
// element found by CSS selector, keys to the focused window.

#include <optional>
#include <string>
#include <utility>

#include "tests/display/app_process.hpp"

namespace velmora::testkit {

// The centre of the first visible element matching `selector`, in the
// window's coordinates; nothing when there is none or when something else
// (a toast, an overlay) lies over that centre.
std::optional<std::pair<int, int>> element_centre(AppProcess& app, const std::string& selector);

// Waits (up to 10 s) until none of the elements that the script `elements`
// (an expression giving an array) finds is marked as taking no click yet.
// The mark is read after two frames: a move of a button only marks it once
// the frame that moved it is laid out, and a read between the two saw a
// button that takes clicks where the click a moment later was refused.
bool wait_takes_clicks(AppProcess& app, const std::string& elements);

// Once the page has settled and nothing lies over the element (waiting up
// to 15 s), focuses the window and clicks it; false when it is not shown.
bool click_element(AppProcess& app, const std::string& selector, unsigned button = 1);

// Focuses the window, then presses the chord (see x11_key).
bool press_keys(AppProcess& app, const std::string& chord);

// Once the page has settled, focuses the window and types the text into
// whatever has the focus.
bool type_text(AppProcess& app, const std::string& text);

}  // namespace velmora::testkit
