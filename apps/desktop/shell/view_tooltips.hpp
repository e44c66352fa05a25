#pragma once

// The page's tooltips (its elements' titles) are GTK tooltips of the web
// view, and WebKit changes their text only when the pointer moves onto
// another element. A click that opens a menu or a dialog, or closes the
// dialog the pointer was in, left the old tooltip over what came next, where
// it took the next click. Here a press (button or key) hides the tooltip and
// keeps it hidden until the pointer moves on.

#include <webkit2/webkit2.h>

namespace velmora {

void hide_tooltips_on_press(WebKitWebView* view);

}  // namespace velmora
