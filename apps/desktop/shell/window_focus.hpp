#pragma once

// Bringing the window forward with the keyboard, under a window manager that
// prevents focus stealing.

#include <gtk/gtk.h>

namespace velmora {

// Presents `window` and asks for the keyboard with the X server's present
// time. gtk_window_present() stamps the request with the last input this
// program received, older than the user's click in the browser that led
// here, and a window manager that prevents focus stealing then raises the
// window (or only marks it) but leaves the keyboard with the browser. The
// server's time is after that click, so the request reads as the latest
// one the user made. Other displays (Wayland) keep GTK's own stamp.
void present_with_focus(GtkWindow* window);

}  // namespace velmora
