#pragma once

// The title-bar close button's message (WM_DELETE_WINDOW), sent to the
// window as a window manager sends it: there is none on the test display.
// A file of its own: Xlib's macros clash with GoogleTest.

#include <cstdint>

namespace velmora::testkit {

// False when the display cannot be opened.
bool x11_request_close(std::uint64_t xid);

}  // namespace velmora::testkit
