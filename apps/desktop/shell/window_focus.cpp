#include "apps/desktop/shell/window_focus.hpp"

// Last: Xlib's macros (Status, None, Bool) would break the headers above.
#include <gdk/gdkx.h>

namespace velmora {

void present_with_focus(GtkWindow* window) {
  guint32 time = GDK_CURRENT_TIME;
  // The server's time needs the window's X side: a window never shown yet
  // has none, and its first map takes the stamp given here.
  gtk_widget_realize(GTK_WIDGET(window));
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  if (native != nullptr && GDK_IS_X11_WINDOW(native)) time = gdk_x11_get_server_time(native);
  gtk_window_present_with_time(window, time);
}

}  // namespace velmora
