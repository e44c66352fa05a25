#pragma once

// The page's tooltips (its elements' titles) are GTK tooltips of the web
// view, and WebKit changes their text only when the pointer moves onto
// another element. A click that opens a menu or a dialog, or closes the
// dialog the pointer was in, left the old tooltip over what came next, where
// it took the next click. Here a press (button or key) hides the tooltip and
// keeps it hidden until the pointer moves on. A dialog that closes under a
// pointer at rest (the batch import closes itself once its add is done)
// leaves the same stale tooltip behind, so the page asks for the same hold
// then, with the event below.

#include <webkit2/webkit2.h>

#include <string_view>

namespace velmora {

// Emitted by the page (event:emit) when a dialog of its closes.
inline constexpr std::string_view withdraw_tooltip_event = "withdraw-tooltip";

void hide_tooltips_on_press(WebKitWebView* view);

// Hides the view's tooltip as a press does, until the pointer moves on.
void withdraw_tooltip(WebKitWebView* view);

}  // namespace velmora
